// Writes a model of one of the scalable families for the benchmark script:
//
//   veskar_models FAMILY N [xml|query|session]
//
// "xml" (the default) writes the model document, "query" the safety query,
// "session" a whole session for the engine's standard input: the model
// loaded with newXMLSystem3, the safety query checked with the default
// options, then quit.
#include "model_families.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

int usage()
{
    std::string list;
    for (const std::string& name : families::familyNames()) list += " " + name;
    fprintf(stderr, "usage: veskar_models FAMILY N [xml|query|session]\nfamilies:%s\n", list.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) return usage();
    const std::string what = argc == 4 ? argv[3] : "xml";
    char* end = nullptr;
    const long n = strtol(argv[2], &end, 10);
    if (*end != '\0' || n < 1 || n > 1000) return usage();
    try {
        const families::Instance instance = families::family(argv[1], int(n));
        if (what == "xml") {
            fputs(instance.model.xml().c_str(), stdout);
        } else if (what == "query") {
            printf("%s\n", instance.safetyQuery().c_str());
        } else if (what == "session") {
            printf("newXMLSystem3\n%s.\nmodelCheck\n%s\n.\nquit\n", instance.model.xml().c_str(),
                   instance.safetyQuery().c_str());
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        fprintf(stderr, "veskar_models: %s\n", e.what());
        return usage();
    }
    return 0;
}
