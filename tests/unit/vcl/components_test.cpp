// Finding an owned component by name: the owner's index must follow every rename, every
// destruction and names given twice, exactly as a scan of the components in creation order would.
#include "vcl/classes.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>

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

TEST(FindComponent, NamesPutTogetherFindWhatTheWholeNameFinds)
{
    TComponent owner(nullptr);
    TComponent *ten = named(&owner, "spIn0A");
    TComponent *fifteen = named(&owner, "spIn0F");
    TComponent *umlaut = named(&owner, "\xc3\xa4RGER");
    TComponent *label = named(&owner, "Label12");
    // Longer than a name put together on the stack.
    TComponent *longer = named(&owner, (std::string(70, 'x') + "Lamp").c_str());
    // Each name is built by operator%, which makes a QStringBuilder whatever the build's options.
    const std::pair<TComponent *, TComponent *> cases[] = {
        {owner.FindComponent("spIn" % IntToHex(10, 2)), ten},
        {owner.FindComponent("SPIN" % IntToHex(15, 2)), fifteen},
        {owner.FindComponent("spIn" % IntToHex(11, 2)), nullptr},
        {owner.FindComponent("spIn" % IntToHex(0xA, 1)), nullptr},
        {owner.FindComponent("\xc3\xa4" % String("rger")), umlaut},
        {owner.FindComponent(QLatin1String("Label") % IntToStr(12)), label},
        {owner.FindComponent("La" % String("bel") % IntToStr(12)), label},
        {owner.FindComponent(String(70, u'X') % "lamp"), longer},
        {owner.FindComponent(String(70, u'X') % "lam"), nullptr},
        {owner.FindComponent("" % String()), nullptr},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;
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
