// One small model written in the old and in the new syntax: the builder
// calls and the checked model must not tell them apart.
#ifndef VESKAR_TESTS_MODEL_PARSER_TWIN_MODELS_H
#define VESKAR_TESTS_MODEL_PARSER_TWIN_MODELS_H

namespace twins {

// The older spelling: commas join the conditions of an invariant or guard, "=<" and "=>" compare,
// ":=" assigns, constants have neither a type nor "=", and ";" separates parameters. "v <=
// BOUNDS[0]" keeps the newer operator, so both spellings of that comparison stand in one
// invariant.
const char* const oldModel =
    "const N 2, LIMIT 5;\n"
    "const BOUNDS[2] {3, 4};\n"
    "int[0,N] v;\n"
    "clock x, y;\n"
    "chan c;\n"
    "urgent chan u;\n"
    "process Sender(const id; const k) {\n"
    "  int count;\n"
    "  const STEP 1;\n"
    "  state idle {x =< LIMIT, y < 10, v <= BOUNDS[0]}, sent;\n"
    "  commit sent;\n"
    "  init idle;\n"
    "  trans idle -> sent { guard x => 2, v < N; sync c!; assign x := 0, count := count + STEP; },\n"
    "        -> idle { guard v == id; },\n"
    "        sent -> idle { assign v := v + k; };\n"
    "}\n"
    "process Receiver {\n"
    "  state wait, got;\n"
    "  urgent got;\n"
    "  init wait;\n"
    "  trans wait -> got { sync c?; }, got -> wait { sync u!; };\n"
    "}\n"
    "S1 := Sender(1, 1); S2 := Sender(2, 0);\n"
    "system S1, S2 < Receiver;\n";

// Declarations, processes and transitions follow the order of oldModel, so an edit to one string
// needs its counterpart in the other. For example, "x => 2, v < N" there is "x >= 2 && v < N"
// here. The second Sender transition leaves out its source state in both texts.
const char* const newModel =
    "const int N = 2, LIMIT = 5;\n"
    "const int BOUNDS[2] = {3, 4};\n"
    "int[0,N] v;\n"
    "clock x, y;\n"
    "chan c;\n"
    "urgent chan u;\n"
    "process Sender(const int id, const int k) {\n"
    "  int count;\n"
    "  const int STEP = 1;\n"
    "  state idle {x <= LIMIT && y < 10 && v <= BOUNDS[0]}, sent;\n"
    "  commit sent;\n"
    "  init idle;\n"
    "  trans idle -> sent { guard x >= 2 && v < N; sync c!; assign x = 0, count = count + STEP; },\n"
    "        -> idle { guard v == id; },\n"
    "        sent -> idle { assign v = v + k; };\n"
    "}\n"
    "process Receiver() {\n"
    "  state wait, got;\n"
    "  urgent got;\n"
    "  init wait;\n"
    "  trans wait -> got { sync c?; }, got -> wait { sync u!; };\n"
    "}\n"
    "S1 = Sender(1, 1); S2 = Sender(2, 0);\n"
    "system S1, S2 < Receiver;\n";

} // namespace twins

#endif
