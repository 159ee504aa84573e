/*
 * Checks ownership between components: deleting a part makes its owner drop it from the list and
 * clear its own pointer, and an owner that goes away deletes the parts it still has, newest first.
 */
#include "runtime/Component.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

std::vector<std::string> destroyed;

class Part : public TComponent
{
public:
    Part(TComponent* owner, std::string name) : TComponent(owner) { Name = std::move(name); }
    ~Part() override { destroyed.push_back(Name); }
};

class Holder : public TComponent
{
public:
    Holder() : TComponent(nullptr) {}
    Part* Part1 = nullptr;
    std::vector<TComponent*> removed;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override
    {
        if (Operation != TOperation::opRemove) return;
        removed.push_back(AComponent);
        if (AComponent == Part1) Part1 = nullptr;
    }
};

} // namespace

TEST(Component, DestroyedPartLeavesItsOwnerWhichClearsItsReference)
{
    Holder holder;
    holder.Part1 = new Part(&holder, "Part1");
    auto* other = new Part(&holder, "Part2");
    ASSERT_EQ(holder.ComponentCount(), 2);
    EXPECT_EQ(holder.Part1->Owner(), &holder);

    delete holder.Part1;
    EXPECT_EQ(holder.Part1, nullptr);
    ASSERT_EQ(holder.ComponentCount(), 1);
    EXPECT_EQ(holder.Components(0), other);
}

TEST(Component, OwnerFreesWhatItOwnsLastFirst)
{
    // The list is shared by the whole program and the parts of the other test end up in it too, so
    // it is emptied before the owner is built.
    destroyed.clear();
    {
        Holder holder;
        new Part(&holder, "a");
        new Part(&holder, "b");
    }
    EXPECT_EQ(destroyed, (std::vector<std::string>{"b", "a"}));
}
