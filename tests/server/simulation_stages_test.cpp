// The stages of the symbolic listing on zones of several DBMs, which the
// protocol's state reader never produces (it reads one DBM) and guards of
// conjunctions never split: every DBM of a source part and of a successor
// is a record of its own, in list order.  The sanitizer build stops on a
// state given back twice.  The commands themselves are played in the
// simulation transcripts.

#include "server/simulation.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../compiler/compiled_fixture.h"
#include "dbm/raw.h"
#include "runtime/symbolic_state.h"
#include "server/state_io.h"

namespace {

// Gives back what it receives and refuses it.
class Refuser : public pipeline::Sink<Successor> {
public:
    bool put(Successor* item) override
    {
        item->state->release();
        return false;
    }
};

// Gives the successor's state the zone of `model`.
class ZoneSetter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    explicit ZoneSetter(const dbm::fed_t& zone) : zone(zone) {}
    bool put(Successor* item) override
    {
        item->state->zone = zone;
        return sink->put(item);
    }

private:
    dbm::fed_t zone;
};

// The number of times `part` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

class SeveralDbms : public ::testing::Test {
protected:
    void SetUp() override
    {
        compiled = ctest::compile(
            "clock x;\nprocess P() { state A, B; init A; trans A -> B {}; }\nsystem P;\n");
        compiled.system->prepareProcesses();
        Edge* edges[] = {compiled.system->getProcess(0)->getEdges()[0].get(), nullptr};
        transition = internTransition(edges);
        // x <= 1 (the pair (1, 0), bound value 2) or x >= 3 ((0, 1), -6).
        split = dbm::fed_t(compiled.system->getClockCount());
        split.setInit();
        split.constrain(1, 0, dbm::rawLE(1));
        dbm::fed_t high(compiled.system->getClockCount());
        high.setInit();
        high.constrain(0, 1, dbm::rawLE(-3));
        split.unionWith(high);
        lowFirst = dbm::isFinite(split.first()->dbm.getMatrix()[2]);
    }

    // A state in A with the zone.
    SymbolicState* stateWith(const dbm::fed_t& zone)
    {
        SymbolicState* s = compiled.system->allocateState();
        s->locations[0] = compiled.system->getProcess(0)->locations[0];
        s->zone = zone;
        return s;
    }

    ctest::Compiled compiled;
    Transition transition = nullptr;
    dbm::fed_t split;
    bool lowFirst = false;
};

const char* const LOW = "0 \n.\n0 1 0\n.\n1 0 2\n.\n.\n\n.\n";
const char* const HIGH = "0 \n.\n0 1 -6\n.\n.\n\n.\n";
const char* const EDGE = "1 0 1 \n.\n";

TEST_F(SeveralDbms, EachDbmOfTheSourceIsARecord)
{
    std::ostringstream out;
    server::SourceFilter source(out);
    server::PrintTransitionSink print(source, out);
    source.setSink(&print);
    Successor item(stateWith(split), transition);
    EXPECT_TRUE(source.put(&item));
    EXPECT_EQ(nullptr, source.getSource());
    const std::string low = std::string("0\n") + LOW + EDGE + LOW;
    const std::string high = std::string("0\n") + HIGH + EDGE + HIGH;
    EXPECT_EQ(lowFirst ? low + high : high + low, out.str());
}

TEST_F(SeveralDbms, EachRefusedDbmIsARecord)
{
    std::ostringstream out;
    server::SourceFilter source(out);
    Refuser refuser;
    source.setSink(&refuser);
    Successor item(stateWith(split), transition);
    EXPECT_FALSE(source.put(&item));
    const std::string low = std::string("2\n") + LOW + EDGE;
    const std::string high = std::string("2\n") + HIGH + EDGE;
    EXPECT_EQ(lowFirst ? low + high : high + low, out.str());
}

TEST_F(SeveralDbms, AnEmptySourceHasNoRecord)
{
    std::ostringstream out;
    server::SourceFilter source(out);
    Refuser refuser;
    source.setSink(&refuser);
    Successor item(stateWith(dbm::fed_t(compiled.system->getClockCount())), transition);
    EXPECT_FALSE(source.put(&item));
    EXPECT_EQ("", out.str());
}

TEST_F(SeveralDbms, EachDbmOfTheSuccessorIsARecord)
{
    std::ostringstream out;
    server::SourceFilter source(out);
    ZoneSetter setter(split);
    server::PrintTransitionSink print(source, out);
    source.setSink(&setter);
    setter.setSink(&print);
    dbm::fed_t all(compiled.system->getClockCount());
    all.setInit();
    Successor item(stateWith(all), transition);
    EXPECT_TRUE(source.put(&item));
    const std::string text = out.str();
    EXPECT_EQ(2u, occurrences(text, std::string("0\n0 \n.\n0 1 0\n.\n.\n\n.\n") + EDGE)) << text;
    EXPECT_EQ(1u, occurrences(text, std::string(EDGE) + LOW)) << text;
    EXPECT_EQ(1u, occurrences(text, std::string(EDGE) + HIGH)) << text;
}

// The sink takes the text of the source it wrote last again for a source of
// the same DBM: sources one after the other as the transitions of a listing
// send them (the same DBM again, in other locations, and new DBMs each made
// after the one before was given back) are written as the writer writes
// each.
TEST_F(SeveralDbms, EachSourceIsWrittenAsItIs)
{
    std::ostringstream out;
    std::ostringstream expected;
    server::SourceFilter source(out);
    server::PrintTransitionSink print(source, out);
    source.setSink(&print);
    const uint32_t dim = compiled.system->getClockCount();
    auto send = [&](const dbm::fed_t& zone, uint32_t location) {
        SymbolicState* s = stateWith(zone);
        s->locations[0] = compiled.system->getProcess(0)->locations[location];
        std::ostringstream text;
        server::writeSymbolicState(*s, text);
        expected << "0\n" << text.str() << EDGE << text.str();
        Successor item(s, transition);
        EXPECT_TRUE(source.put(&item));
    };
    dbm::fed_t all(dim);
    all.setInit();
    send(all, 0);
    send(all, 0);
    send(all, 1);
    dbm::fed_t kept(dim);
    kept.setInit();
    kept.constrain(1, 0, dbm::rawLE(5));
    send(kept, 1);
    send(kept, 1);
    send(kept, 0);
    std::vector<dbm::RawBound> init(size_t(dim) * dim);
    all.first()->dbm.copyTo(init.data(), dim);
    for (int32_t c = 0; c < 4; ++c) {
        std::vector<dbm::RawBound> m = init;
        m[size_t(dim)] = dbm::rawLE(c);  // x <= c
        ASSERT_TRUE(dbm::close(m.data(), dim));
        send(dbm::fed_t(dbm::dbm_t(m.data(), dim)), 0);
    }
    send(kept, 0);
    EXPECT_EQ(expected.str(), out.str());
}

} // namespace
