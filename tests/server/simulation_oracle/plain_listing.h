// The concrete listing as it was first written, kept as an oracle for the
// listing the server builds: per transition a copy of the guarded zone,
// the symbolic successor, the step back, always met with the guarded zone,
// and both delay windows searched on whole zones.  Every byte of the two
// listings must agree.
#ifndef VESKAR_TESTS_SERVER_PLAIN_LISTING_H
#define VESKAR_TESTS_SERVER_PLAIN_LISTING_H

#include <string>

// Reads the concreteGetSuccessor request and lists the transitions of its
// successor, through the server's listing (`listed`) and the plain one
// (`plain`), on the loaded model.  False, nothing listed, when the
// request is refused or its successor lies outside its invariants.
bool listBothWays(const std::string& request, std::string& listed, std::string& plain);

#endif
