// The models of the verdict suite and their queries, each with the verdict
// that holds by construction of the model.
#ifndef VESKAR_TESTS_VERIFIER_SUITE_SUITE_MODELS_H
#define VESKAR_TESTS_VERIFIER_SUITE_SUITE_MODELS_H

#include "model_families.h"
#include "verdicts.h"

#include <string>
#include <vector>

namespace suite {

struct SuiteModel {
    std::string name;
    families::Model model;
    ModelTraits traits;
    // Without extrapolation the search would not end.
    bool needsExtrapolation = false;
    bool priorities = false;
    std::vector<Row> rows;
};

const std::vector<SuiteModel>& suiteModels();

} // namespace suite

#endif
