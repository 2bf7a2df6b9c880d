// Walks a model with the model's own visitor and prints what the reader
// and the builders made of a document, one line per element.
#ifndef VESKAR_TESTS_MODEL_BUILDERS_MODEL_PRINTER_H
#define VESKAR_TESTS_MODEL_BUILDERS_MODEL_PRINTER_H

#include <sstream>
#include <string>

#include "model/system.h"

namespace buildertest {

// Turns a model into plain text that a test can compare. printModel hands a printer to the model's
// accept, the callbacks append to one shared stream, and text() copies it out at the end. The
// indent string carries state between callbacks: visitTemplateBefore sets it to two spaces and
// visitTemplateAfter empties it, so declarations visited between the two appear nested under their
// template. Lines therefore come out in the order accept makes its calls.
class ModelPrinter : public NARV::SystemVisitor {
public:
    std::string text() const { return out.str(); }

    void visitVariable(NARV::variable_t& v) override
    {
        out << indent << "variable " << v.symbol.getName() << " : " << v.symbol.getType().toString();
        // Without an initialiser the line ends after the type, so "int x" and "int x = 0" print
        // differently.
        if (!v.initialiser.empty()) {
            out << " = " << v.initialiser.toString();
        }
        out << "\n";
    }

    void visitTypeDef(NARV::symbol_t s) override { out << indent << "typedef " << s.getName() << "\n"; }

    void visitFunction(NARV::function_t& f) override
    {
        // Only the body's top-level statements are counted, a nested block being one; a function
        // without a body prints 0.
        out << indent << "function " << f.symbol.getName() << " : " << f.symbol.getType().toString() << " with "
            << f.variables.size() << " locals and "
            << (f.body == nullptr ? 0 : f.body->end() - f.body->begin()) << " statements\n";
    }

    bool visitTemplateBefore(NARV::template_t& t) override
    {
        out << "template " << t.symbol.getName() << " (";
        for (uint32_t i = 0; i < t.parameters.getSize(); ++i) {
            out << (i == 0 ? "" : ", ") << t.parameters.getSymbol(i).getName() << " : "
                << t.parameters.getSymbol(i).getType().toString();
        }
        // An empty initial location prints as "-", so its name is never asked for.
        out << ") init " << (t.initialLocation.empty() ? "-" : t.initialLocation.getName()) << "\n";
        // These lines carry their own two spaces because indent is set only after the loop.
        for (const NARV::branchpoint_t& b : t.branchpoints) {
            out << "  branchpoint " << b.symbol.getName() << "\n";
        }
        indent = "  ";
        return true;
    }

    void visitTemplateAfter(NARV::template_t&) override { indent = ""; }

    void visitLocation(NARV::location_t& l) override
    {
        out << indent << "location " << l.number << " " << l.symbol.getName() << " : "
            << l.symbol.getType().toString();
        if (!l.invariant.empty()) {
            out << " invariant " << l.invariant.toString();
        }
        out << "\n";
    }

    void visitEdge(NARV::edge_t& e) override
    {
        out << indent << "edge " << e.number << " " << endName(e.source, e.sourceBranchpoint) << " -> "
            << endName(e.target, e.targetBranchpoint) << (e.controllable ? " controllable" : " uncontrollable")
            << " action '" << e.actionName << "'";
        // The emptiness test comes first so that getSize is not called on an empty frame.
        for (uint32_t i = 0; !e.select.empty() && i < e.select.getSize(); ++i) {
            out << " select " << e.select.getSymbol(i).getName() << " : "
                << e.select.getSymbol(i).getType().toString();
        }
        // Guard and update print even when the document gave none; such an edge shows "guard 1"
        // and "update 1".
        out << " guard " << e.guard.toString();
        if (!e.synchronisation.empty()) {
            out << " sync " << e.synchronisation.toString();
        }
        out << " update " << e.assignment.toString() << "\n";
    }

    void visitInstance(NARV::instance_t& i) override
    {
        out << "instance " << i.symbol.getName() << " of " << i.baseTemplate->symbol.getName() << " with "
            << i.argumentCount << " arguments\n";
    }

    void visitProcess(NARV::instance_t& p) override
    {
        out << "process " << p.symbol.getName() << " of " << p.baseTemplate->symbol.getName() << " :";
        // Each binding prints as parameter=argument, for instance n=3 after P = T(3).
        for (const auto& binding : p.arguments) {
            out << " " << binding.first.getName() << "=" << binding.second.toString();
        }
        out << "\n";
    }

private:
    static std::string endName(const NARV::location_t* l, const NARV::branchpoint_t* b)
    {
        // The location wins if set; otherwise the branchpoint is dereferenced, so one of the two
        // must be non-null.
        return l != nullptr ? l->symbol.getName() : b->symbol.getName();
    }

    std::ostringstream out;
    std::string indent;
};

inline std::string printModel(NARV::TimedAutomataSystem& model)
{
    ModelPrinter printer;
    model.accept(printer);
    return printer.text();
}

} // namespace buildertest

#endif
