// The commands of an interactive simulation on models of growing size:
// the load (newXMLSystem3), getInitialState, getTransitions from the
// initial state, concreteGetInitial, concreteGetSuccessor (one enabled
// transition taken from the initial state) and getSystemInfo.  Each is
// answered by the server's own handler, in-process, with standard input
// and output swapped for texts in memory; the time is that of the handler
// alone (the request is in memory, the answer goes to memory).
//
// Models: the families at N = 10, 100, 300 and 1000, and four that grow in
// one direction each: one template of 2,000 locations and 5,000 edges, 500
// processes of a template with parameters, a global array of 100,000
// integers, a declaration of 2,000 lines of functions, and an edge with a
// select of 10,000 values.
//
// Environment:
//   INTERACTIVE_BENCH_ITERATIONS=K  runs every command exactly K times (for
//       valgrind --tool=callgrind --toggle-collect='server::runHandler*',
//       whose count then is K times the command's instructions);
//   INTERACTIVE_BENCH_SESSIONS=DIR  writes, per model, DIR/NAME.in (a session
//       of every command as the front end sends it, then quit, for the
//       server's standard input) and DIR/NAME.out (what the handlers
//       answered), so that two builds can be compared byte for byte.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/huge_heap.h"
#include "model_families.h"
#include "server/commands.h"
#include "server/options.h"
#include "server/server.h"
#include "server/state.h"
#include "support/engine_main.h"

namespace {

// --- Running a handler on texts in memory ----------------------------------------

// Runs `handler` on `request` as standard input; returns its answer.
// Measured calls go through the server's runHandler, the preparing ones
// (`measured` false) call the handler directly, so that callgrind's
// --toggle-collect='server::runHandler*' counts the measured ones alone.
std::string call(server::Handler handler, const std::string& request, bool measured = true)
{
    FILE* savedIn = stdin;
    FILE* savedOut = stdout;
    // fmemopen refuses a buffer of size 0.
    std::string input = request.empty() ? std::string("\n") : request;
    FILE* in = fmemopen(&input[0], input.size(), "r");
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    if (in == nullptr || out == nullptr) {
        throw std::runtime_error("interactive_bench: no memory streams");
    }
    stdin = in;
    stdout = out;
    std::exception_ptr failure;
    if (measured) {
        server::runHandler(handler);
    } else {
        try {
            handler();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    fflush(stdout);
    stdin = savedIn;
    stdout = savedOut;
    fclose(in);
    fclose(out);
    std::string answer(buffer, size);
    free(buffer);
    if (failure) {
        std::rethrow_exception(failure);
    }
    return answer;
}

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

// The symbolic state of an answer (after its "ok" line), as written, turned
// into the form the front end sends: each constraint line "I J V" becomes
// "I", "J V".
std::string stateRequest(const std::string& answer)
{
    std::vector<std::string> ls = lines(answer);
    if (ls.size() < 5 || ls[0] != "ok") {
        throw std::runtime_error("interactive_bench: no state in " + answer.substr(0, 200));
    }
    std::string out = ls[1] + "\n.\n";
    size_t k = 3;
    for (; k < ls.size() && ls[k] != "."; k += 2) {
        std::vector<std::string> c = words(ls[k]);
        out += c.at(0) + "\n" + c.at(1) + " " + c.at(2) + "\n.\n";
    }
    out += ".\n" + ls.at(k + 1) + "\n.\n";
    return out;
}

// A successor request from the concrete initial state (the answer of
// concreteGetInitial): with no edge, or taking the first transition of the
// listing that the request with no edge answers, after a delay inside its
// enabling window.
struct ConcreteInitial {
    std::vector<std::string> locations;
    std::vector<std::string> values;  // of the variables and clocks
    std::vector<bool> clockRuns;      // per value: a clock whose rate is 1
};

ConcreteInitial concreteInitial(const std::string& answer)
{
    std::vector<std::string> ls = lines(answer);
    if (ls.size() < 2 || ls[0] != "ok") {
        throw std::runtime_error("interactive_bench: no concrete state in " + answer.substr(0, 200));
    }
    std::vector<std::string> w = words(ls[1]);
    ConcreteInitial s;
    size_t k = 0;
    const size_t processes = std::stoul(w.at(k++));
    for (size_t p = 0; p < processes; ++p) s.locations.push_back(w.at(k++));
    const size_t n = std::stoul(w.at(k++));
    for (size_t v = 0; v < n; ++v) {
        s.values.push_back(w.at(k++));
        s.clockRuns.push_back(w.at(k++) == "1");
    }
    return s;
}

std::string successorRequest(const ConcreteInitial& s, double delay, const std::string& transition)
{
    std::string out = "0\n" + std::to_string(s.locations.size());
    for (const std::string& l : s.locations) out += " " + l;
    out += "\n" + std::to_string(s.values.size());
    for (size_t v = 0; v < s.values.size(); ++v) {
        if (s.clockRuns[v]) {
            char text[64];
            snprintf(text, sizeof text, " %.6f", std::stod(s.values[v]) + delay);
            out += text;
        } else {
            out += " " + s.values[v];
        }
    }
    return out + "\n" + transition + "\n.\n";
}

// The first enabled transition of a concreteGetSuccessor answer, as the
// request's transition part, and a delay inside its enabling window; false
// when none is listed.
bool firstEnabled(const std::string& answer, std::string& transition, double& delay)
{
    std::vector<std::string> ls = lines(answer);
    if (ls.size() < 3 || ls[0] != "ok") return false;
    std::vector<std::string> w = words(ls[2]);
    if (w.size() < 11) return false;
    // U ELO ELOF EHI EHIF SLO SLOF SHI SHIF 0 n P1 K1 ...
    const double low = std::stod(w[1]);
    const bool lowStrict = w[2] == "1";
    const double high = w[3] == "inf" ? low + 2 : std::stod(w[3]);
    delay = lowStrict ? low + std::min(0.5, (high - low) / 2) : low;
    const size_t n = std::stoul(w[10]);
    transition = w[10];
    for (size_t k = 0; k < 2 * n; ++k) transition += " " + w.at(11 + k);
    return true;
}

// --- Models ------------------------------------------------------------------------

// One template of `locations` locations in a ring and `edges` edges: each
// location to the next, then to a location further away, each edge with a
// guard, an update and most with a clock reset.
std::string largeTemplate(int locations, int edges)
{
    families::Model m;
    m.declaration = "clock x;\nint[0,1000] v;\n";
    families::Template t;
    t.name = "T";
    for (int k = 0; k < locations; ++k) {
        t.locations.push_back({"L" + std::to_string(k), k % 3 == 0 ? "x <= " + std::to_string(k % 50 + 10) : ""});
    }
    for (int e = 0; e < edges; ++e) {
        const int source = e % locations;
        const int round = e / locations;
        const int target = (source + 1 + round * 37) % locations;
        t.edges.push_back({"L" + std::to_string(source), "L" + std::to_string(target), "",
                           "x >= " + std::to_string(e % 7) + " && v < 1000",
                           "", round == 1 ? "v = (v + " + std::to_string(e % 11) + ") % 1000" : "v++, x = 0"});
    }
    t.init = "L0";
    m.templates = {t};
    m.systemDeclarations = "P = T();\n";
    m.processes = {{"P", "T"}};
    return m.xml();
}

// `n` processes of one template with a constant, a reference to an array
// cell and a channel as parameters; each process has its own clock.
std::string parameterised(int n)
{
    const std::string last = std::to_string(n - 1);
    families::Model m;
    m.declaration = "const int N = " + std::to_string(n) + ";\ntypedef int[0,N-1] id_t;\n"
                    "int[0,10] cells[N];\nchan go[N];\n";
    families::Template t;
    t.name = "T";
    t.parameters = "const id_t id, int[0,10] &slot, chan &out";
    t.declaration = "clock x;\nconst int next = (id + 1) % N;\n";
    t.locations = {{"A", "x <= 10 + id % 5"}, {"B", ""}, {"C", "x <= 3"}};
    t.init = "A";
    t.edges = {
        {"A", "B", "", "slot < 10 && x >= id % 3", "", "slot++, x = 0"},
        {"B", "C", "", "", "out!", "x = 0"},
        {"B", "A", "", "", "go[next]?", "x = 0"},
        {"C", "A", "", "x >= 1", "", "slot = 0"},
    };
    m.templates = {t};
    for (int i = 0; i < n; ++i) {
        const std::string name = "P" + std::to_string(i);
        m.systemDeclarations += name + " = T(" + std::to_string(i) + ", cells[" + std::to_string(i) +
                                "], go[" + std::to_string(i) + "]);\n";
        m.processes.push_back({name, "T"});
    }
    return m.xml();
}

// A global array of `n` integers, written and read by a process through a
// selected index.
std::string largeArray(int n)
{
    families::Model m;
    m.declaration = "const int N = " + std::to_string(n) + ";\nint[0,100] a[N];\nclock x;\n";
    families::Template t;
    t.name = "T";
    t.locations = {{"A", "x <= 5"}, {"B", ""}};
    t.init = "A";
    t.edges = {
        {"A", "B", "i : int[0,9]", "a[i * (N / 10)] < 100", "", "a[i * (N / 10)]++, a[N - 1] = i"},
        {"B", "A", "", "x >= 1", "", "a[0] = a[N - 1], x = 0"},
    };
    m.templates = {t};
    m.systemDeclarations = "P = T();\n";
    m.processes = {{"P", "T"}};
    return m.xml();
}

// A global declaration of about `linesWanted` lines: functions of ten lines
// each, every one calling the one before, the last called in a guard and
// in updates.
std::string longDeclaration(int linesWanted)
{
    const int functions = linesWanted / 10;
    std::string d = "int[0,1000] v;\nint w[16];\nclock x;\n";
    for (int f = 0; f < functions; ++f) {
        const std::string name = "f" + std::to_string(f);
        d += "int " + name + "(int n) {\n";
        d += "    int k = n % 16;\n";
        d += "    int s = 0, t;\n";
        d += "    for (i : int[0,3]) {\n";
        d += "        s = s + w[(k + i) % 16];\n";
        d += "    }\n";
        d += f == 0 ? "    s = s + 1;\n" : "    s = s + f" + std::to_string(f - 1) + "(k) % 7;\n";
        d += "    t = s % 100;\n";
        d += "    return (s + t) % 1000;\n";
        d += "}\n";
    }
    families::Model m;
    m.declaration = d;
    families::Template t;
    t.name = "T";
    t.locations = {{"A", "x <= 4"}, {"B", ""}};
    t.init = "A";
    const std::string last = "f" + std::to_string(functions - 1);
    t.edges = {
        {"A", "B", "", "x >= 1 && " + last + "(v) < 1000", "", "v = " + last + "(v) % 1000"},
        {"B", "A", "", "", "", "x = 0, w[v % 16] = " + last + "(3) % 100"},
    };
    m.templates = {t};
    m.systemDeclarations = "P = T();\n";
    m.processes = {{"P", "T"}};
    return m.xml();
}

// One process with a loop for each of `n` selected values, all enabled
// at once, before and after one is taken.
std::string wideSelect(int n)
{
    families::Model m;
    m.declaration = "const int N = " + std::to_string(n) + ";\nint[0,N] v;\nclock x;\n";
    families::Template t;
    t.name = "T";
    t.locations = {{"A", "x <= 5"}, {"B", ""}};
    t.init = "A";
    t.edges = {
        {"A", "A", "i : int[0,N-1]", "x >= i % 3", "", "v = i"},
        {"A", "B", "", "", "", "x = 0"},
    };
    m.templates = {t};
    m.systemDeclarations = "P = T();\n";
    m.processes = {{"P", "T"}};
    return m.xml();
}

struct ModelSpec {
    std::string name;
    std::function<std::string()> document;
};

std::vector<ModelSpec> models()
{
    std::vector<ModelSpec> out;
    for (const std::string family : {"fischer", "csmacd", "fddi", "train-gate"}) {
        for (int n : {10, 100, 300, 1000}) {
            out.push_back({family + "/" + std::to_string(n),
                           [family, n] { return families::family(family, n).model.xml(); }});
        }
    }
    out.push_back({"template/2000x5000", [] { return largeTemplate(2000, 5000); }});
    out.push_back({"parameters/500", [] { return parameterised(500); }});
    out.push_back({"array/100000", [] { return largeArray(100000); }});
    out.push_back({"declaration/2000", [] { return longDeclaration(2000); }});
    out.push_back({"select/10000", [] { return wideSelect(10000); }});
    return out;
}

// --- The commands --------------------------------------------------------------------

// What each command of a model sends, made once the model is loaded.
struct Requests {
    std::string load;
    std::string transitions;  // the initial state
    std::string successor;    // takes the first enabled transition
};

std::map<std::string, Requests> requests;
std::string loaded;  // the model the server holds

Requests& prepare(const ModelSpec& spec)
{
    auto found = requests.find(spec.name);
    if (found == requests.end()) {
        Requests r;
        r.load = spec.document() + ".\n";
        found = requests.emplace(spec.name, r).first;
    }
    Requests& r = found->second;
    if (loaded != spec.name) {
        const std::string answer = call(server::newXMLSystem3, r.load, false);
        if (answer.compare(0, 3, "ok\n") != 0 || answer.find("\n.\n1\n") == std::string::npos) {
            throw std::runtime_error("interactive_bench: " + spec.name + " does not load: " +
                                     answer.substr(0, 400));
        }
        loaded = spec.name;
        if (r.transitions.empty()) {
            r.transitions = stateRequest(call(server::getInitialState, "", false));
        }
    }
    return r;
}

// The successor request of the model, found (on the loaded model) the
// first time it is asked for: the listing behind it is what takes long on
// large models.
const Requests& prepareSuccessor(const ModelSpec& spec)
{
    Requests& r = prepare(spec);
    if (r.successor.empty()) {
        const ConcreteInitial initial =
            concreteInitial(call(server::concreteGetInitial, "", false));
        std::string transition;
        double delay = 0;
        r.successor = successorRequest(initial, 0, "0");
        if (firstEnabled(call(server::concreteGetSuccessor, r.successor, false), transition, delay)) {
            r.successor = successorRequest(initial, delay, transition);
        }
    }
    return r;
}

struct Command {
    const char* name;
    server::Handler handler;
    std::string Requests::*request;  // null: no request
};

const Command COMMANDS[] = {
    {"newXMLSystem3", server::newXMLSystem3, &Requests::load},
    {"getInitialState", server::getInitialState, nullptr},
    {"getTransitions", server::getTransitions, &Requests::transitions},
    {"concreteGetInitial", server::concreteGetInitial, nullptr},
    {"concreteGetSuccessor", server::concreteGetSuccessor, &Requests::successor},
    {"getSystemInfo", server::getSystemInfo, nullptr},
};

void run(benchmark::State& state, const ModelSpec& spec, const Command& command)
{
    const Requests* r = nullptr;
    try {
        r = command.handler == server::concreteGetSuccessor ? &prepareSuccessor(spec) : &prepare(spec);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const std::string request = command.request != nullptr ? r->*command.request : std::string();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string answer = call(command.handler, request);
        bytes = answer.size();
        if (answer.compare(0, 3, "ok\n") != 0) {
            state.SkipWithError(("answered " + answer.substr(0, 200)).c_str());
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
    state.counters["answer_kB"] = double(bytes) / 1024;
    state.counters["request_kB"] = double(request.size()) / 1024;
}

// Every command but getSystemInfo (whose figures vary) once on each model:
// the session for the server and the handlers' answers.
void writeSessions(const std::string& directory)
{
    for (const ModelSpec& spec : models()) {
        const Requests& r = prepareSuccessor(spec);
        std::string session, answers;
        for (const Command& command : COMMANDS) {
            if (command.handler == server::getSystemInfo) continue;
            const std::string request = command.request != nullptr ? r.*command.request : std::string();
            session += std::string(command.name) + "\n" + request;
            answers += call(command.handler, request);
            if (command.handler == server::newXMLSystem3) loaded = spec.name;
        }
        std::string file = spec.name;
        for (char& c : file) {
            if (c == '/') c = '-';
        }
        std::ofstream(directory + "/" + file + ".in") << session << "quit\n";
        std::ofstream(directory + "/" + file + ".out") << answers;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The heap as the server has it.
    base::putHeapOnHugePages(argv);
    server::initialiseState();
    if (const char* directory = std::getenv("INTERACTIVE_BENCH_SESSIONS")) {
        writeSessions(directory);
        return 0;
    }
    const char* fixed = std::getenv("INTERACTIVE_BENCH_ITERATIONS");
    static const std::vector<ModelSpec> specs = models();
    for (const ModelSpec& spec : specs) {
        for (const Command& command : COMMANDS) {
            auto* b = benchmark::RegisterBenchmark(
                (std::string(command.name) + "/" + spec.name).c_str(),
                [&spec, &command](benchmark::State& state) { run(state, spec, command); });
            b->Unit(benchmark::kMillisecond);
            if (fixed != nullptr) {
                b->Iterations(std::atoi(fixed));
            } else {
                b->MinTime(0.2);
            }
        }
    }
    return runRegisteredBenchmarks(argc, argv);
}
