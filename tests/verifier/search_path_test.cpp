// The search path of the depth-first checkers on its own: the hash that
// files a state by its discrete part, and entries that are taken up again
// after states leave the path.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "checker_fixture.h"
#include "pipeline/property_bus.h"
#include "runtime/symbolic_state.h"
#include "stores/css.h"
#include "stores/passed_list.h"
#include "verifier/search_path.h"

namespace {

using namespace checker_test;

class SearchPathTest : public ModelTest {
public:
    SearchPathTest() : m(5)
    {
        m.clock("x");
        p = m.process("P", {"A", "B", "C"});
        m.process("Q", {"A", "B"});
        m.edge(p, 0, 1);
        m.edge(p, 0, 2);
        m.system->addStateVariable("v", 0, 9, 0);
        m.system->addMetaVariable("w", 0, 9, 0);
        system = &m.finish();
        css.reset(new CSS(system, false));
        passed.reset(CSSPassedList::create());
        passed->setProperty(pipeline::keys::COLOR_STATE_SET, css.get());
    }

    // The initial state with P at location, v and w as given and x in
    // [lo, hi].
    SymbolicState* state(int32_t location, int32_t v, int32_t w, int32_t lo, int32_t hi)
    {
        SymbolicState* s = system->initialState();
        s->locations[0] = p->locations[size_t(location)];
        s->integers.data()[0] = v;
        s->metaIntegers.data()[0] = w;
        s->zone = interval(2, lo, hi);
        return s;
    }

    Builder m;
    Process* p;
    System* system;
    base::Ref<CSS> css;
    std::unique_ptr<CSSPassedList> passed;
};

// The cycle test looks only among entries filed under a successor's hash:
// the hash must follow the discrete part and nothing else.
TEST_F(SearchPathTest, TheHashFollowsTheDiscretePartOnly)
{
    const struct Row {
        const char* name;
        std::function<SymbolicState*(SearchPathTest&)> other;
        bool same;
    } rows[] = {
        {"another zone", [](SearchPathTest& t) { return t.state(1, 3, 0, 2, 7); }, true},
        {"another meta integer", [](SearchPathTest& t) { return t.state(1, 3, 5, 0, 1); }, true},
        {"another location", [](SearchPathTest& t) { return t.state(2, 3, 0, 0, 1); }, false},
        {"another state integer", [](SearchPathTest& t) { return t.state(1, 4, 0, 0, 1); }, false},
    };
    SearchPath path(passed.get());
    SymbolicState* s = state(1, 3, 0, 0, 1);
    const uint32_t hash = path.hashOf(s);
    // The stores' node hash: the passed list hands it over as it passes a
    // state on.
    EXPECT_EQ(hash, CSS::StateKey(s).nodeHash);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SymbolicState* o = row.other(*this);
        EXPECT_EQ(path.hashOf(o) == hash, row.same);
        o->release();
    }
    s->release();
}

// A state the passed list passes on is filed under the hash the list
// worked out; every other state under the one the path works out, and the
// two must agree or a cycle through both would go unseen.  The list hands
// out its hash only for the state it is passing on, and only then.
TEST_F(SearchPathTest, ThePassedListsHashIsTheOneThePathWorksOut)
{
    struct Filing : pipeline::Sink<Successor> {
        bool put(Successor* item) override
        {
            SymbolicState* s = item->state;
            given = list->passingHash(s, listHash);
            uint32_t other;
            givenForOther = list->passingHash(outsider, other);
            pathHash = path->hashOf(s);
            path->push(*item, pathHash);
            return true;
        }
        CSSPassedList* list = nullptr;
        SearchPath* path = nullptr;
        SymbolicState* outsider = nullptr;
        bool given = false;
        bool givenForOther = true;
        uint32_t listHash = 0;
        uint32_t pathHash = 0;
    } filing;
    SearchPath path(passed.get());
    SearchPath alone(nullptr);
    filing.list = passed.get();
    filing.path = &path;
    passed->setSink(&filing);
    const struct Row {
        const char* name;
        int32_t location;
        int32_t v;
    } rows[] = {{"first", 1, 3}, {"another location", 2, 3}, {"another integer", 1, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SymbolicState* s = state(row.location, row.v, 0, 0, 1);
        filing.outsider = state(row.location, row.v, 0, 0, 1);
        const uint32_t worked = alone.hashOf(filing.outsider);
        Successor item(s, emptyTransition);
        passed->put(&item);
        EXPECT_TRUE(filing.given);
        EXPECT_FALSE(filing.givenForOther) << "a state of the same discrete part is not the one passed";
        EXPECT_EQ(filing.listHash, worked);
        EXPECT_EQ(filing.pathHash, worked);
        uint32_t after;
        EXPECT_FALSE(passed->passingHash(s, after)) << "only while put passes it on";
        EXPECT_EQ(path.find(worked, filing.outsider, [](SearchPath::Entry*) { return true; }),
                  path.top());
        filing.outsider->release();
    }
    path.clear();
}

// Entries that left the path (completed, abandoned or cleared) come back
// for later states with the new state, transition and attachment, filed
// under the new hash; an entry that leaves drops its attachment at once.
TEST_F(SearchPathTest, EntriesThatLeftServeLaterStates)
{
    Transition toB = transition({m.edges[0][0].get()});
    Transition toC = transition({m.edges[0][1].get()});
    base::Ref<base::Object> restriction(constant(1).get());
    SearchPath path(passed.get());
    auto push = [&](SymbolicState* s, Transition t, base::Object* attachment) {
        path.push(Successor(s, t, attachment), path.hashOf(s));
    };
    auto found = [&](SymbolicState* s) {
        return path.find(path.hashOf(s), s, [](SearchPath::Entry*) { return true; });
    };
    SymbolicState* a = state(0, 0, 0, 0, 1);
    SymbolicState* b = state(1, 0, 0, 0, 1);
    push(a, emptyTransition, nullptr);
    push(b, toB, restriction.get());
    EXPECT_EQ(restriction->getRefCount(), 2);
    path.pop();
    EXPECT_EQ(restriction->getRefCount(), 1);
    b = state(1, 0, 0, 0, 1);
    EXPECT_EQ(found(b), nullptr) << "b went to the passed list, off the path";

    SymbolicState* c = state(2, 0, 0, 0, 1);
    push(c, toC, nullptr);
    ASSERT_EQ(path.topState(), c);
    EXPECT_EQ(path.top()->transition, toC);
    EXPECT_EQ(path.top()->attachment.get(), nullptr);
    EXPECT_EQ(path.top()->below->state, a);
    EXPECT_EQ(found(c), path.top());
    EXPECT_EQ(found(b), nullptr);
    c->release();  // its owner gave it back
    path.abandonTop();

    push(b, toB, restriction.get());
    SymbolicState* d = state(2, 1, 0, 0, 1);
    push(d, toC, nullptr);
    EXPECT_EQ(found(b)->state, b);
    EXPECT_EQ(found(b)->attachment.get(), restriction.get());
    EXPECT_EQ(found(d)->state, d);
    SymbolicState* e = state(2, 0, 0, 0, 1);
    EXPECT_EQ(found(e), nullptr);
    e->release();
    path.popTo(a);
    EXPECT_EQ(path.topState(), a);
    EXPECT_EQ(restriction->getRefCount(), 1);
    path.clear();
    EXPECT_TRUE(path.empty());
}

} // namespace
