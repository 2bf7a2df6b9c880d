/*
 * Builds a fixed list of small timed automata and gives each one rows that pair a query with its
 * expected verdict and, where useful, a formula for a state of the trace. Some builders take a
 * parameterised model from families and add rows for it, while the others write templates out as
 * brace lists and derive the rows from their guards and invariants. The helpers at the top fill in
 * locations and processes, build() calls the builders in order, and suiteModels() hands out the
 * one shared result. Verdicts are literals or follow from the builder's arguments, so a change to
 * a guard, invariant or update means working out that model's rows again.
 */
#include "suite_models.h"

namespace suite {

namespace {

using families::all;
using families::anyOf;
using families::at;
using families::clock;
using families::difference;
using families::Formula;
using families::Location;
using families::Model;
using families::Template;
using families::var;

// Expected message for the rows in which a model with priorities is asked a liveness query, A<> or
// E[]. The other constant belongs to the deadlock query.
const char* const prioritiesAndLiveness = "$Cannot_handle_A<>,_E[],_and_-->_formula_for_models_with_priorities";
const char* const prioritiesAndDeadlock = "$Cannot_handle_deadlock_predicate_for_models_with_priorities";

// The braces set only the name and an empty invariant, so the flag is assigned afterwards. An
// urgent location may still be left by any enabled edge of any process, but time stands still in
// it.
Location urgent(const std::string& name)
{
    Location l{name, ""};
    l.urgent = true;
    return l;
}

// Stronger than urgent: besides stopping time, the next transition must involve a process in a
// committed location.
Location committed(const std::string& name)
{
    Location l{name, ""};
    l.committed = true;
    return l;
}

// A model whose processes are its templates, one each.
Model model(const std::string& declaration, const std::vector<Template>& templates)
{
    // A process takes the name of its template, so at("P", "b") works without a separate instance
    // name. Models that need two instances of a template, or a template with parameters, fill in
    // the process list themselves, as channels() and symmetricFischer() do.
    Model m;
    m.declaration = declaration;
    m.templates = templates;
    for (const Template& t : templates) m.processes.push_back({t.name, t.name});
    return m;
}

// One process, an invariant and a guard: the smallest model in which
// every query kind has a known answer.
SuiteModel oneProcess()
{
    SuiteModel s;
    s.name = "OneProcess";
    // Each edge reads source, target, an empty field, guard, synchronisation, update. The
    // invariant x <= 5 and the guard x >= 3 mean b is entered with x between 3 and 5. So b with x
    // < 3 is unreachable, while x has no bound once P is in b, which breaks A[] x <= 5 and makes
    // the supremum infinite. b has no outgoing edge, which gives the deadlock.
    s.model = model("clock x;", {{"P", "", "", {{"a", "x <= 5"}, {"b", ""}}, "a", {{"a", "b", "", "x >= 3", "", ""}}}});
    // The only path goes from a to b in one step.
    s.rows = {
        withTrace(reachable(all({at("P", "b")}), true), 1, 0),
        withTrace(neverReached(all({at("P", "b")}), false), 1, 0),
        reachable(all({at("P", "b"), clock("x", "<", 3)}), false),
        withTrace(query("A[] x <= 5", Kind::Always, false, all({clock("x", ">", 5)})), 1, 0),
        supremum("sup: x", "sup:\nx -> inf\n"),
        withTrace(query("E<> deadlock", Kind::Eventually, true, all({at("P", "b")})), 1, 0),
        withTrace(query("A[] not deadlock", Kind::Always, false, all({at("P", "b")})), 1, 0),
        query("A<> P.b", Kind::Inevitably, true),
        query("E[] P.a", Kind::Globally, false),
        // Time diverges in b.
        withTrace(query("E[] true", Kind::Globally, true, all({})), 1, 0),
        query("P.a --> P.b", Kind::LeadsTo, true),
    };
    return s;
}

// Builds the safe or unsafe variant for n processes; fischer(3, false) is named Fischer3Unsafe.
// The rows name P1 and P2, so n must be at least 2.
SuiteModel fischer(int n, bool safe)
{
    SuiteModel s;
    s.name = "Fischer" + std::to_string(n) + (safe ? "Safe" : "Unsafe");
    families::Instance f = families::fischer(n, 2, safe);
    s.model = f.model;
    s.needsExtrapolation = true;
    // Rows that depend on mutual exclusion take safe or its negation as the verdict, and the
    // others hold in both variants. P1 may stay out of its critical section for ever, so E[] not
    // P1.cs is true and A<> P1.cs false. The formula on those two rows lists the locations outside
    // cs in which such a run may be.
    s.rows = {
        neverReached(f.bad, safe),
        reachable(all({at("P1", "cs")}), true),
        reachable(all({at("P1", "cs"), at("P2", "cs")}), !safe),
        // The last writer of the id is the one in the critical section.
        neverReached(all({at("P1", "cs"), var("id", "!=", 1)}), safe),
        supremum("sup: id", "sup:\nid <= " + std::to_string(n) + "\n"),
        query("P1.req --> P1.wait", Kind::LeadsTo, true),
        query("E[] not P1.cs", Kind::Globally, true, anyOf({{at("P1", "idle")}, {at("P1", "req")}, {at("P1", "wait")}})),
        query("A<> P1.cs", Kind::Inevitably, false, anyOf({{at("P1", "idle")}, {at("P1", "req")}, {at("P1", "wait")}})),
    };
    return s;
}

// Fischer's protocol over a scalarset of process ids: the processes may be
// permuted, so a search without traces stores one state per orbit.  n
// counts the processes in the critical section.
SuiteModel symmetricFischer(bool safe)
{
    SuiteModel s;
    s.name = std::string("SymmetricFischer") + (safe ? "Safe" : "Unsafe");
    // Scalars can only be assigned and compared for equality, so no value of id could mean that
    // nobody holds it. The variable taken carries that fact instead. The range of n leaves room
    // for all three processes to be inside at once, which the unsafe variant reaches.
    s.model.declaration = "const int K = 2;\ntypedef scalar[3] pid_t;\npid_t id;\nint[0,1] taken;\nint[0,3] n;";
    // Safety hangs on x > K against x >= K. Let A and B both enter req at time 0 and A write id at
    // once. At time 2 the unsafe guard lets A into cs while B, with x = 2, may still write its own
    // id and follow at time 4. With x > 2, A has to wait until B can no longer write.
    s.model.templates = {
        {"P", "const pid_t pid", "clock x;", {{"idle", ""}, {"req", "x <= K"}, {"wait", ""}, {"cs", ""}}, "idle",
         {{"idle", "req", "", "taken == 0", "", "x = 0"},
          {"req", "wait", "", "x <= K", "", "x = 0, id = pid, taken = 1"},
          {"wait", "req", "", "taken == 0", "", "x = 0"},
          {"wait", "cs", "", std::string(safe ? "x > K" : "x >= K") + " && id == pid", "", "n = n + 1"},
          {"cs", "idle", "", "", "", "taken = 0, n = n - 1"}}},
    };
    // The process list names P alone, and its open parameter stands for one process per scalar
    // value. Those three processes are spelled out here.
    s.model.processes = {{"P(0)", "P"}, {"P(1)", "P"}, {"P(2)", "P"}};
    s.model.processList = "P";
    s.needsExtrapolation = true;
    // In the unsafe variant n reaches 3. With A and B inside, A leaves and sets taken to 0; then A
    // and C enter req together and repeat the race while B stays in cs. The row with n == 0 and
    // taken == 1 is reached in both variants, between writing the id and entering cs.
    s.rows = {
        neverReached(all({var("n", ">", 1)}), safe),
        reachable(all({var("n", "==", 1)}), true),
        // Once two were in, the first to leave frees the id.
        reachable(all({var("n", "==", 1), var("taken", "==", 0)}), !safe),
        neverReached(all({var("n", "==", 0), var("taken", "==", 1)}), false),
        supremum("sup: n", safe ? "sup:\nn <= 1\n" : "sup:\nn <= 3\n"),
    };
    return s;
}

// P counts rounds up to 3 and starts again, a step back in progress; Q
// switches on and off, and the second measure (the round while Q is on)
// falls back to minus infinity when Q switches off.  The searches sweep
// the states layer by layer.
SuiteModel progressRounds()
{
    SuiteModel s;
    s.name = "ProgressRounds";
    // P's invariant keeps x at or below 2 and every edge of P resets it, so the zones are finite
    // in number and needsExtrapolation stays false. The variable lit repeats Q's location as a
    // number that the progress measure can read.
    s.model = model("clock x;\nint[0,3] round;\nint[0,1] lit;",
                    {{"P", "", "", {{"a", "x <= 2"}}, "a",
                      {{"a", "a", "", "x >= 1 && round < 3", "", "x = 0, round = round + 1"},
                       {"a", "a", "", "round == 3", "", "x = 0, round = 0"}}},
                     {"Q", "", "", {{"off", ""}, {"on", ""}}, "off",
                      {{"off", "on", "", "", "", "lit = 1"}, {"on", "off", "", "", "", "lit = 0"}}}});
    // Two measures: round itself, and round under the condition lit == 1. Both can fall, the first
    // when round goes from 3 back to 0.
    s.model.progress = "round; lit == 1 : round;";
    // The guard round < 3 caps round at 3, and the second edge of P takes over exactly there. P
    // can therefore move again within 2 time units from any state, and there is no deadlock.
    s.rows = {
        reachable(all({var("round", "==", 3), at("Q", "on")}), true),
        neverReached(all({var("round", ">", 3)}), true),
        reachable(all({var("round", "==", 3), clock("x", ">", 2)}), false),
        neverReached(all({var("round", "==", 2), at("Q", "on"), clock("x", ">=", 1)}), false),
        supremum("sup: round", "sup:\nround <= 3\n"),
        query("E<> deadlock", Kind::Eventually, false),
    };
    return s;
}

// The rows name S1 and S2, so n must be at least 2. The model comes from families::fddi.
SuiteModel tokenRing(int n)
{
    SuiteModel s;
    s.name = "TokenRing" + std::to_string(n);
    families::Instance f = families::fddi(n);
    s.model = f.model;
    s.needsExtrapolation = true;
    // For n = 3 this is 3 * 21 + 10 = 73, the value S1.z must not exceed while S1 is in
    // asynchronous.
    const int ttrt = n * 21 + 10;
    // Ring.next runs from 0 to n - 1, so its supremum is 2 for n = 3. The last two rows ask one
    // question twice, since E[] not p is the negation of A<> p, and their verdicts have to stay
    // opposite.
    s.rows = {
        neverReached(f.bad, true),
        reachable(all({at("S" + std::to_string(n), "asynchronous")}), true),
        reachable(all({at("S1", "asynchronous"), clock("S1.z", ">", ttrt)}), false),
        supremum("sup: Ring.next", "sup:\nRing.next <= " + std::to_string(n - 1) + "\n"),
        query("S1.synchronous --> S1.idle", Kind::LeadsTo, true),
        query("A<> S2.synchronous", Kind::Inevitably, true),
        query("E[] not S2.synchronous", Kind::Globally, false),
    };
    return s;
}

// The rows name T1 and T2, so n must be at least 2.
SuiteModel trainGate(int n)
{
    SuiteModel s;
    s.name = "TrainGate" + std::to_string(n);
    families::Instance f = families::trainGate(n);
    s.model = f.model;
    s.needsExtrapolation = true;
    // With two trains, one of them is at the front and only the other can be stopped, so T1 and T2
    // stopped together need a third train. build() uses n = 2 and n = 3 to get both verdicts from
    // that row. A train may stay in safe for ever, which makes E[] T1.safe true and A<> T1.cross
    // false, although an approaching train always gets to cross.
    s.rows = {
        neverReached(f.bad, true),
        reachable(all({at("T1", "cross")}), true),
        // A stopped train waits behind the train at the front of the queue.
        reachable(all({at("T1", "stopped"), at("T2", "stopped")}), n >= 3),
        neverReached(all({var("Gate.len", ">", n)}), true),
        reachable(all({var("Gate.len", "==", n)}), true),
        supremum("sup: Gate.len", "sup:\nGate.len <= " + std::to_string(n) + "\n"),
        query("T1.approaching --> T1.cross", Kind::LeadsTo, true),
        query("E[] T1.safe", Kind::Globally, true, all({at("T1", "safe")})),
        query("A<> T1.cross", Kind::Inevitably, false),
    };
    return s;
}

// The rows name S1 and S2, so n must be at least 2.
SuiteModel csmacd(int n)
{
    SuiteModel s;
    s.name = "Csmacd" + std::to_string(n);
    families::Instance f = families::csmacd(n);
    s.model = f.model;
    s.needsExtrapolation = true;
    // The equality on S1.x asks for a single point in time, so a bound that is off by one or
    // wrongly strict can change this verdict.
    s.rows = {
        neverReached(f.bad, true),
        reachable(all({at("S1", "send"), clock("S1.x", "==", 808)}), true),
        reachable(all({at("Bus", "collision"), at("S1", "send"), at("S2", "send")}), true),
        // A sender always has the bus busy.
        reachable(all({at("Bus", "idle"), at("S1", "send")}), false),
    };
    return s;
}

// A committed location lets nobody else move and no time pass; an urgent
// one lets no time pass.
SuiteModel committedAndUrgent()
{
    SuiteModel s;
    s.name = "Committed";
    // v is 1 only while P is in p1, and p1 is committed, so P moves on and sets v to 2 before Q
    // can use its guard v == 1. x is reset on entry to p1 and shows that no time passes there. y
    // is never reset, so it shows the same for r0, where R starts.
    s.model = model("int v;\nclock x, y;",
                    {{"P", "", "", {{"p0", ""}, committed("p1"), {"p2", ""}}, "p0",
                      {{"p0", "p1", "", "", "", "v = 1, x = 0"}, {"p1", "p2", "", "", "", "v = 2"}}},
                     {"Q", "", "", {{"q0", ""}, {"q1", ""}}, "q0", {{"q0", "q1", "", "v == 1", "", ""}}},
                     {"R", "", "", {urgent("r0"), {"r1", ""}}, "r0", {{"r0", "r1", "", "", "", ""}}}});
    // The only deadlock has P in p2 and R in r1: v is then 2 for good and Q is stuck in q0. Time
    // can diverge in p0 once R has left r0, because no invariant forces P to move, so E[] P.p0
    // holds.
    s.rows = {
        reachable(all({at("Q", "q1")}), false),
        neverReached(all({at("Q", "q1")}), true),
        reachable(all({at("P", "p1")}), true),
        reachable(all({at("P", "p1"), clock("x", ">", 0)}), false),
        reachable(all({at("P", "p2"), clock("x", ">", 0)}), true),
        reachable(all({at("R", "r0"), clock("y", ">", 0)}), false),
        reachable(all({at("R", "r1"), clock("y", ">", 0)}), true),
        supremum("sup: v", "sup:\nv <= 2\n"),
        query("E<> deadlock", Kind::Eventually, true, all({at("P", "p2"), at("R", "r1")})),
        query("A[] not deadlock", Kind::Always, false, all({at("P", "p2"), at("R", "r1")})),
        query("E[] P.p0", Kind::Globally, true, all({at("P", "p0")})),
    };
    return s;
}

// A broadcast moves every ready receiver and needs none; an urgent
// channel that is ready lets no time pass.
SuiteModel channels()
{
    SuiteModel s;
    s.name = "Channels";
    // w is reset by the broadcast, so w > 0 means that time has passed since then. v is never
    // assigned and stays 0, so Deaf's guard v == 5 never holds.
    s.model.declaration = "broadcast chan b;\nurgent chan u;\nchan c;\nclock w;\nint v;";
    s.model.templates = {
        {"Sender", "", "", {{"s0", ""}, {"s1", ""}, {"s2", ""}}, "s0",
         {{"s0", "s1", "", "", "b!", "w = 0"}, {"s1", "s2", "", "", "u!", ""}}},
        {"Receiver", "", "", {{"r0", ""}, {"r1", ""}}, "r0", {{"r0", "r1", "", "", "b?", ""}}},
        {"Deaf", "", "", {{"d0", ""}, {"d1", ""}}, "d0", {{"d0", "d1", "", "v == 5", "b?", ""}}},
        {"Hasty", "", "", {{"t0", ""}, {"t1", ""}}, "t0", {{"t0", "t1", "", "", "u?", ""}}},
        {"Relay", "", "", {{"c0", ""}, {"c1", ""}, {"c2", ""}}, "c0",
         {{"c0", "c1", "", "", "b?", ""}, {"c1", "c2", "", "", "c!", ""}}},
        {"Sink", "", "", {{"k0", ""}, {"k1", ""}}, "k0", {{"k0", "k1", "", "", "c?", ""}}},
    };
    // Receiver is instantiated twice to show that one broadcast moves more than one receiver. The
    // names R1 and R2 must agree with the process list below.
    s.model.systemDeclarations = "R1 = Receiver();\nR2 = Receiver();\n";
    s.model.processes = {{"Sender", "Sender"}, {"R1", "Receiver"}, {"R2", "Receiver"}, {"Deaf", "Deaf"},
                         {"Hasty", "Hasty"},   {"Relay", "Relay"},  {"Sink", "Sink"}};
    // Sending on b takes R1, R2 and Relay along in the same step, and Deaf does not hold it up. In
    // s1 the urgent channel u is ready, since Hasty waits in t0, so w stays 0 until both move.
    // Channel c is an ordinary one, so Relay may linger in c1 while time passes, once Sender has
    // reached s2.
    s.rows = {
        reachable(all({at("Sender", "s1"), at("R1", "r0")}), false),
        reachable(all({at("Sender", "s1"), at("R1", "r1"), at("R2", "r1"), at("Relay", "c1")}), true),
        reachable(all({at("Deaf", "d1")}), false),
        reachable(all({at("Sender", "s1"), at("Deaf", "d0")}), true),
        reachable(all({at("Sender", "s1"), clock("w", ">", 0)}), false),
        reachable(all({at("Sender", "s2"), clock("w", ">", 0)}), true),
        reachable(all({at("Relay", "c1"), clock("w", ">", 0)}), true),
        neverReached(all({at("Hasty", "t1"), at("Sender", "s1")}), true),
        query("Sender.s1 --> Hasty.t1", Kind::LeadsTo, true),
    };
    return s;
}

SuiteModel arraysAndFunctions()
{
    SuiteModel s;
    s.name = "ArraysAndFunctions";
    // Updates run from left to right, so a[i] is doubled before i moves on. From 1, 2, 3 with
    // total 6, the first round gives 2, 2, 3 with total 7 and the second gives 2, 4, 3 with total
    // 9. The total is never 8, which keeps bad out of reach.
    s.model = model("int a[3] = {1, 2, 3};\nint[0,3] i;\n"
                    "bool bigger(int k) {\n  return a[k] > k;\n}\n"
                    "int total() {\n  int s = 0;\n  int j;\n  for (j = 0; j < 3; j++) {\n"
                    "    s += a[j];\n  }\n  return s;\n}\n",
                    {{"P", "", "", {{"l0", ""}, {"done", ""}, {"bad", ""}}, "l0",
                      {{"l0", "l0", "", "i < 2 && bigger(i)", "", "a[i] = a[i] * 2, i = i + 1"},
                       {"l0", "done", "", "total() == 9", "", ""},
                       {"l0", "bad", "", "total() == 8", "", ""}}}});
    // The guard i < 2 stops the loop with i at 2, below the declared limit of 3, so a[2] is never
    // changed and a[0] is doubled only once.
    s.rows = {
        reachable(all({at("P", "done")}), true),
        reachable(all({at("P", "bad")}), false),
        neverReached(all({var("i", ">", 2)}), true),
        reachable(all({at("P", "done"), var("a[1]", "==", 4)}), true),
        reachable(all({var("a[2]", "!=", 3)}), false),
        supremum("sup: i, a[0]", "sup:\ni <= 2\na[0] <= 2\n"),
        query("E<> deadlock", Kind::Eventually, true, all({at("P", "done")})),
    };
    return s;
}

SuiteModel clockDifferences()
{
    SuiteModel s;
    s.name = "ClockDifferences";
    // Clocks run at the same rate, so x - y keeps the value it gets when y is reset on leaving c0,
    // somewhere between 1 and 4. That allows hi, which needs more than 3, and rules out lo, which
    // needs less than 1.
    s.model = model("clock x, y;", {{"P", "", "", {{"c0", "x <= 4"}, {"c1", "y <= 3"}, {"hi", ""}, {"lo", ""}}, "c0",
                                     {{"c0", "c1", "", "x >= 1", "", "y = 0"},
                                      {"c1", "hi", "", "x - y > 3", "", ""},
                                      {"c1", "lo", "", "x - y < 1", "", ""}}}});
    // Marks the model as one that compares two clocks with each other, as its guards do.
    s.traits.clockDifferences = true;
    // The bounds 4 and 3 sit on both sides of the edge: the difference can be exactly 4, so <= 4
    // holds and <= 3 fails.
    s.rows = {
        reachable(all({at("P", "hi")}), true),
        reachable(all({at("P", "lo")}), false),
        query("A[] x - y <= 4", Kind::Always, true, all({difference("x", "y", ">", 4)})),
        query("A[] x - y <= 3", Kind::Always, false, all({difference("x", "y", ">", 3)})),
        reachable(all({at("P", "c1"), difference("x", "y", "==", 4)}), true),
    };
    return s;
}

// y grows without bound while x goes round: the search ends only with
// extrapolation.
SuiteModel unboundedClock()
{
    SuiteModel s;
    s.name = "UnboundedClock";
    // A round adds between 1 and 2 to y, so at least 50 rounds come before y > 100, and each round
    // gives new bounds on y. The guard of never, x > 2, contradicts the invariant x <= 2 of its
    // source.
    s.model = model("clock x, y;", {{"P", "", "", {{"u0", "x <= 2"}, {"far", ""}, {"never", ""}}, "u0",
                                     {{"u0", "u0", "", "x >= 1", "", "x = 0"},
                                      {"u0", "far", "", "y > 100", "", ""},
                                      {"u0", "never", "", "x > 2", "", ""}}}});
    s.needsExtrapolation = true;
    // The last row asks for y > 1000, which is above every constant in the model, so the bound for
    // y has to take the query into account.
    s.rows = {
        reachable(all({at("P", "far")}), true),
        neverReached(all({at("P", "far")}), false),
        reachable(all({at("P", "never")}), false),
        neverReached(all({at("P", "never")}), true),
        reachable(all({at("P", "u0"), clock("y", ">", 1000)}), true),
    };
    return s;
}

// P must answer a request within 5; Q may postpone its answer for ever.
SuiteModel response()
{
    SuiteModel s;
    s.name = "Response";
    // Clock x is local to the template, so each process has its own. The invariant on req is the
    // only difference: x <= 5 forces P out between 2 and 5, while the empty one lets Q stay.
    auto process = [](const std::string& name, const std::string& invariant) {
        return Template{name, "", "clock x;", {{"idle", ""}, {"req", invariant}, {"served", ""}}, "idle",
                        {{"idle", "req", "", "", "", "x = 0"}, {"req", "served", "", "x >= 2", "", ""},
                         {"served", "idle", "", "", "", "x = 0"}}};
    };
    s.model = model("", {process("P", "x <= 5"), process("Q", "")});
    s.needsExtrapolation = true;
    // A run that avoids served can only be in idle or req, so these formulas describe any state of
    // such a run.
    const Formula pWaits = anyOf({{at("P", "idle")}, {at("P", "req")}});
    const Formula qWaits = anyOf({{at("Q", "idle")}, {at("Q", "req")}});
    // Only P.req --> P.served holds of the two responses. A<> P.served still fails, because
    // nothing makes P leave idle.
    s.rows = {
        query("P.req --> P.served", Kind::LeadsTo, true),
        query("Q.req --> Q.served", Kind::LeadsTo, false, qWaits),
        query("A<> P.served", Kind::Inevitably, false, pWaits),
        query("E[] not P.served", Kind::Globally, true, pWaits),
        query("E[] Q.idle or Q.req", Kind::Globally, true, qWaits),
        query("A<> Q.served", Kind::Inevitably, false, qWaits),
    };
    return s;
}

// Stuck without edges while time goes on.
SuiteModel deadlock()
{
    SuiteModel s;
    s.name = "Deadlock";
    // In d0 the edge opens at x = 1, before the invariant ends at 2, so d0 is always left and
    // never counts as deadlocked, even while x < 1. stuck has neither edges nor an invariant.
    s.model = model("clock x;", {{"P", "", "", {{"d0", "x <= 2"}, {"stuck", ""}}, "d0",
                                  {{"d0", "stuck", "", "x >= 1", "", ""}}}});
    s.rows = {
        query("E<> deadlock", Kind::Eventually, true, all({at("P", "stuck")})),
        query("A[] not deadlock", Kind::Always, false, all({at("P", "stuck")})),
        query("E<> P.d0 and deadlock", Kind::Eventually, false),
        query("A<> P.stuck", Kind::Inevitably, true),
        query("E[] P.d0", Kind::Globally, false),
    };
    return s;
}

// Stuck without edges where time cannot go on.
SuiteModel timelock()
{
    SuiteModel s;
    s.name = "Timelock";
    // locked has no outgoing edge and its invariant stops time at z = 3, unlike stuck in
    // deadlock(), where time runs on. The deadlock query must be true in both cases.
    s.model = model("clock z;", {{"Q", "", "", {{"e0", "z <= 2"}, {"locked", "z <= 3"}}, "e0",
                                  {{"e0", "locked", "", "z >= 1", "", ""}}}});
    s.rows = {
        query("E<> deadlock", Kind::Eventually, true, all({at("Q", "locked")})),
        query("A<> Q.locked", Kind::Inevitably, true),
        query("E[] Q.e0", Kind::Globally, false),
    };
    return s;
}

// A cycle of urgent locations, where no time passes.
SuiteModel zenoCycle()
{
    SuiteModel s;
    s.name = "ZenoCycle";
    // z0 and z1 can alternate for ever at time 0. Such a run counts as infinite, so it is a
    // witness for E[] and a counterexample to A<> and to the leads-to query, although out is one
    // step away.
    s.model = model("", {{"Z", "", "", {urgent("z0"), urgent("z1"), {"out", ""}}, "z0",
                          {{"z0", "z1", "", "", "", ""}, {"z1", "z0", "", "", "", ""}, {"z0", "out", "", "", "", ""}}}});
    const Formula cycling = anyOf({{at("Z", "z0")}, {at("Z", "z1")}});
    s.rows = {
        reachable(all({at("Z", "out")}), true),
        query("E[] Z.z0 or Z.z1", Kind::Globally, true, cycling),
        query("A<> Z.out", Kind::Inevitably, false, cycling),
        query("Z.z0 --> Z.out", Kind::LeadsTo, false, cycling),
    };
    return s;
}

// A cycle in which time passes, bounded by invariants.
SuiteModel timedCycle()
{
    SuiteModel s;
    s.name = "TimedCycle";
    // x is reset on each move between t0 and t1, so a visit to either lasts from 1 to 3 time units
    // and the cycle lets time diverge.
    s.model = model("clock x;", {{"T", "", "", {{"t0", "x <= 3"}, {"t1", "x <= 3"}, {"out", ""}}, "t0",
                                  {{"t0", "t1", "", "x >= 1", "", "x = 0"},
                                   {"t1", "t0", "", "x >= 1", "", "x = 0"},
                                   {"t0", "out", "", "x >= 2", "", ""}}}});
    const Formula cycling = anyOf({{at("T", "t0")}, {at("T", "t1")}});
    // The cycle can avoid out for ever, but the invariant of t0 forces a move by x = 3 to t1 or
    // out. That makes the last two rows true.
    s.rows = {
        reachable(all({at("T", "out")}), true),
        query("E[] not T.out", Kind::Globally, true, cycling),
        query("A<> T.out", Kind::Inevitably, false, cycling),
        query("T.t0 --> T.t1 or T.out", Kind::LeadsTo, true),
        query("A<> T.t1 or T.out", Kind::Inevitably, true),
    };
    return s;
}

// From a, the run that never reaches c circles in b: a lasso whose last
// state lies outside the left side of a leads-to property.
SuiteModel lassoAwayFromStart()
{
    SuiteModel s;
    s.name = "LassoAwayFromStart";
    // Guard and invariant together fix every move at x = 1 exactly, and c needs x > 5 under the
    // invariant x <= 1. The only run is therefore a, b, b and so on, and the state it repeats is
    // b.
    s.model = model("clock x;", {{"P", "", "", {{"a", "x <= 1"}, {"b", "x <= 1"}, {"c", ""}}, "a",
                                  {{"a", "b", "", "x >= 1", "", "x = 0"},
                                   {"b", "b", "", "x >= 1", "", "x = 0"},
                                   {"b", "c", "", "x > 5", "", ""}}}});
    const Formula circling = all({at("P", "b")});
    s.rows = {
        query("P.a --> P.c", Kind::LeadsTo, false, circling),
        query("A<> P.c", Kind::Inevitably, false, circling),
        query("E[] not P.c", Kind::Globally, true, circling),
    };
    return s;
}

// The channel of higher priority always wins.
SuiteModel channelPriorities()
{
    SuiteModel s;
    s.name = "ChannelPriorities";
    // Q offers both receptions in its only location, so a and b are ready together in p0 and the
    // priority alone decides. Without the priority line viaA would be reachable too.
    s.model = model("chan a, b;\nchan priority a < b;",
                    {{"P", "", "", {{"p0", ""}, {"viaA", ""}, {"viaB", ""}}, "p0",
                      {{"p0", "viaA", "", "", "a!", ""}, {"p0", "viaB", "", "", "b!", ""}}},
                     {"Q", "", "", {{"q0", ""}}, "q0", {{"q0", "q0", "", "", "a?", ""}, {"q0", "q0", "", "", "b?", ""}}}});
    // Set together with the refused rows below: reachability is answered for this model, liveness
    // and deadlock are not.
    s.priorities = true;
    s.rows = {
        reachable(all({at("P", "viaB")}), true),
        reachable(all({at("P", "viaA")}), false),
        refused("A<> P.viaB", Kind::Inevitably, prioritiesAndLiveness),
        refused("E<> deadlock", Kind::Eventually, prioritiesAndDeadlock),
    };
    return s;
}

// A process of higher priority that can always move leaves the other none.
SuiteModel processPriorities()
{
    SuiteModel s;
    s.name = "ProcessPriorities";
    // High's loop has no guard and is enabled in every state, so Low's edge never gets its turn.
    s.model = model("", {{"Low", "", "", {{"l0", ""}, {"l1", ""}}, "l0", {{"l0", "l1", "", "", "", ""}}},
                         {"High", "", "", {{"h0", ""}}, "h0", {{"h0", "h0", "", "", "", ""}}}});
    // The order of the processes is part of the process list, with the higher priority on the
    // right of <.
    s.model.processList = "Low < High";
    s.priorities = true;
    s.rows = {
        reachable(all({at("Low", "l1")}), false),
        neverReached(all({at("Low", "l1")}), true),
        refused("E[] Low.l0", Kind::Globally, prioritiesAndLiveness),
    };
    return s;
}

// Fixes the order of the models. A new builder has to be added here, or its rows are never part of
// the list.
std::vector<SuiteModel> build()
{
    std::vector<SuiteModel> models = {oneProcess()};
    // Two variants for each of four sizes give eight models. The rows of fischer() need n >= 2, so
    // the loop cannot start lower.
    for (int n = 2; n <= 5; ++n) {
        models.push_back(fischer(n, true));
        models.push_back(fischer(n, false));
    }
    models.push_back(tokenRing(3));
    models.push_back(trainGate(2));
    models.push_back(trainGate(3));
    models.push_back(csmacd(2));
    models.push_back(symmetricFischer(true));
    models.push_back(symmetricFischer(false));
    models.push_back(progressRounds());
    // The type of make is deduced from this list, so every entry must be a function without
    // parameters that returns a SuiteModel. Builders with arguments are called one by one above.
    for (auto make : {committedAndUrgent, channels, arraysAndFunctions, clockDifferences, unboundedClock,
                      response, deadlock, timelock, zenoCycle, timedCycle, lassoAwayFromStart,
                      channelPriorities,
                      processPriorities}) {
        models.push_back(make());
    }
    return models;
}

} // namespace

// Every caller gets the same list.
const std::vector<SuiteModel>& suiteModels()
{
    // Built on the first call and kept until the program ends, so references into it stay valid
    // and later calls cost nothing.
    static const std::vector<SuiteModel> models = build();
    return models;
}

} // namespace suite
