// Collects what a writer puts into a C file.
#ifndef VESKAR_TESTS_CAPTURE_H
#define VESKAR_TESTS_CAPTURE_H

#include <cstdio>
#include <cstdlib>
#include <string>

template <class Write>
std::string captured(Write write)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    write(out);
    fclose(out);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

#endif
