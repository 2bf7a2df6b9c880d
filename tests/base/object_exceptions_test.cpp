/*
 * Checks the lifetime rules of counted objects and the texts and positions that the exception
 * classes carry. Destruction is observed through a counter outside the object, which can still be
 * read once the object is gone.
 */
#include "base/exceptions.h"
#include "base/object.h"

#include <gtest/gtest.h>

#include <string>

#include <boost/format.hpp>

namespace {

struct Counted : base::Object {
    explicit Counted(int* destroyed) : destroyed(destroyed) {}
    ~Counted() override { ++*destroyed; }
    int* destroyed;
};

TEST(ObjectTest, LastHolderDestroysExactlyOnce)
{
    int destroyed = 0;
    Counted* o = new Counted(&destroyed);
    // A new object has no holder yet; the first incRef makes one, and the decRef that returns the
    // count to 0 destroys it.
    EXPECT_EQ(o->getRefCount(), 0);
    o->incRef();
    o->incRef();
    o->decRef();
    EXPECT_EQ(destroyed, 0);
    o->decRef();
    EXPECT_EQ(destroyed, 1);
    base::Object::destroy(nullptr);  // ignored
}

TEST(ObjectTest, RefTakesNewReferenceBeforeReleasingOld)
{
    int destroyed = 0;
    base::Ref<Counted> a(new Counted(&destroyed));
    base::Ref<Counted> b = a;
    EXPECT_EQ(a->getRefCount(), 2);
    base::Ref<Counted>& alias = a;
    a = alias;  // self-assignment keeps the object
    EXPECT_EQ(destroyed, 0);
    // b still holds the object, so it survives until b is assigned an empty reference.
    a.reset();
    EXPECT_EQ(destroyed, 0);
    b = base::Ref<Counted>();
    EXPECT_EQ(destroyed, 1);
}

TEST(ExceptionTest, FormattedMessagesAreCutAt255Characters)
{
    std::string longText(300, 'x');
    // 300 characters go in and the first 255 come out, without an error.
    RuntimeException e("%s", longText.c_str());
    EXPECT_EQ(std::string(e.what()), longText.substr(0, 255));
    SystemException s("%d %s", 7, "y");
    EXPECT_STREQ(s.what(), "7 y");
}

TEST(ExceptionTest, SuccessorExceptionKeepsCopies)
{
    std::string state = "state text";
    SuccessorException e(state.c_str(), "name", "$Combinatorial_explosion_caused_overflow");
    // Changes the source after construction: an exception that kept only the pointer would now
    // show the X.
    state[0] = 'X';
    EXPECT_STREQ(e.getState(), "state text");
    EXPECT_STREQ(e.getName(), "name");
    EXPECT_STREQ(e.what(), "$Combinatorial_explosion_caused_overflow");
    SuccessorException copy(e);  // both own their texts (sanitizers check the frees)
    EXPECT_STREQ(copy.getState(), "state text");
}

TEST(ExceptionTest, SpansAndFixedTexts)
{
    CompileError c("bad", 12, 20);
    EXPECT_EQ(c.getPosition(), std::make_pair(12, 20));
    CannotEvaluateExpression v("div", 3, 4);
    EXPECT_EQ(v.getPosition(), std::make_pair(3, 4));
    EXPECT_STREQ(InitialStateUndefinedException().what(), "The initial state is undefined");
    EXPECT_STREQ(Bug(boost::format("%1% of %2%") % "a" % 3).what(), "a of 3");
}

} // namespace
