// Finding an owned component by name: the owner's index must follow every rename, every
// destruction and names given twice, exactly as a scan of the components in creation order would.
#include "vcl/classes.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// What FindComponent must answer: the first component, in creation order, of that name.
TComponent *scan(const TComponent &owner, const String &name)
{
    if (name.isEmpty())
        return nullptr;
    for (int i = 0; i < owner.ComponentCount(); ++i)
        if (owner.Components(i)->Name().compare(name, Qt::CaseInsensitive) == 0)
            return owner.Components(i);
    return nullptr;
}

TComponent *named(TComponent *owner, const char *name)
{
    auto *c = new TComponent(owner);
    c->SetName(QString::fromUtf8(name));
    return c;
}

void expect_lookups_agree(const TComponent &owner, std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        const String name = QString::fromUtf8(n);
        EXPECT_EQ(owner.FindComponent(name), scan(owner, name)) << n;
    }
}

TEST(FindComponent, IgnoresCaseAsciiAndBeyond)
{
    TComponent owner(nullptr);
    TComponent *lamp = named(&owner, "spIn0A");
    TComponent *umlaut = named(&owner, "Ärger");
    EXPECT_EQ(owner.FindComponent("SPIN0a"), lamp);
    EXPECT_EQ(owner.FindComponent("spin0a"), lamp);
    EXPECT_EQ(owner.FindComponent(QString::fromUtf8("äRGER")), umlaut);
    EXPECT_EQ(owner.FindComponent("spIn0"), nullptr);
    EXPECT_EQ(owner.FindComponent("spIn0AB"), nullptr);
    EXPECT_EQ(owner.FindComponent(""), nullptr);
}

TEST(FindComponent, FollowsRenamesAndDestructions)
{
    TComponent owner(nullptr);
    TComponent *a = named(&owner, "Alpha");
    named(&owner, "Beta");
    a->SetName("Gamma");
    EXPECT_EQ(owner.FindComponent("Alpha"), nullptr);
    EXPECT_EQ(owner.FindComponent("gamma"), a);
    delete a;
    EXPECT_EQ(owner.FindComponent("Gamma"), nullptr);
    EXPECT_EQ(owner.ComponentCount(), 1);
    expect_lookups_agree(owner, {"Alpha", "Beta", "Gamma"});
}

TEST(FindComponent, FindsTheFirstCreatedOfANameGivenTwice)
{
    TComponent owner(nullptr);
    TComponent *first = named(&owner, "Lamp");
    TComponent *second = named(&owner, "LAMP");
    TComponent *third = named(&owner, "Other");
    EXPECT_EQ(owner.FindComponent("lamp"), first);

    // The later one taking the name again must not push the first out.
    second->SetName("Spare");
    second->SetName("Lamp");
    EXPECT_EQ(owner.FindComponent("Lamp"), first);

    // A component created later renamed to the name: still the first.
    third->SetName("lamp");
    EXPECT_EQ(owner.FindComponent("Lamp"), first);

    // The first one gone or renamed: the next in creation order takes over.
    first->SetName("Gone");
    EXPECT_EQ(owner.FindComponent("Lamp"), second);
    first->SetName("Lamp");
    EXPECT_EQ(owner.FindComponent("Lamp"), first);
    delete first;
    EXPECT_EQ(owner.FindComponent("Lamp"), second);
    delete second;
    EXPECT_EQ(owner.FindComponent("Lamp"), third);
    expect_lookups_agree(owner, {"Lamp", "Spare", "Gone", "Other"});
}

TEST(FindComponent, LooksOnlyAmongItsOwnComponents)
{
    TComponent owner(nullptr);
    TComponent *group = named(&owner, "Group");
    TComponent *inner = named(group, "Inner");
    EXPECT_EQ(owner.FindComponent("Inner"), nullptr);
    EXPECT_EQ(group->FindComponent("Inner"), inner);
    // An unowned component with a name indexes nowhere.
    auto loose = std::make_unique<TComponent>(nullptr);
    loose->SetName("Inner");
    EXPECT_EQ(group->FindComponent("Inner"), inner);
}

} // namespace
