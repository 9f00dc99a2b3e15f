/*
 * Keeps a tree of components in which an owner deletes what it owns and finds it by name. A
 * component joins its owner's list when constructed, enters the owner's name index once SetName
 * gives it a name, and leaves both in its destructor. The list holds creation order, and the index
 * is corrected from it whenever a name is shared, so the two must change together.
 */
#include "vcl/classes.h"

#include <algorithm>
#include <utility>

TComponent::TComponent(TComponent *AOwner) : owner_(AOwner)
{
    if (owner_)
        owner_->components_.push_back(this);
}

TComponent::~TComponent()
{
    // Owned components go first, while this one still has its name and its place with its owner.
    DestroyComponents();
    if (owner_) {
        std::erase(owner_->components_, this);
        owner_->Unindex(name_, this);
    }
}

// Each deleted component erases itself from the list in its destructor, which is what ends the
// loop.
void TComponent::DestroyComponents()
{
    // Last created first; destroying a container also takes its children off this list.
    while (!components_.empty())
        delete components_.back();
}

void TComponent::AbandonComponents()
{
    // With the owner cleared, their destructors no longer reach back into this object. Deleting
    // them is then up to others.
    for (TComponent *c : components_)
        c->owner_ = nullptr;
    components_.clear();
    byName_.clear();
}

String TComponent::Name() const
{
    return name_;
}

void TComponent::SetName(const String &Value)
{
    // The old name is kept because the owner's index still files this component under it.
    const String old = std::exchange(name_, Value);
    if (!owner_)
        return;
    owner_->Unindex(old, this);
    owner_->Index(name_, this);
}

int TComponent::Tag() const
{
    return tag_;
}

void TComponent::SetTag(int Value)
{
    tag_ = Value;
}

TComponent *TComponent::Owner() const
{
    return owner_;
}

TComponent *TComponent::FindComponent(const String &AName) const
{
    return Find(AName);
}

TComponent *TComponent::Find(QStringView AName) const
{
    const auto it = byName_.find(AName);
    return it == byName_.end() ? nullptr : it->second;
}

void TComponent::Index(const String &Name, TComponent *C)
{
    if (Name.isEmpty())
        return;
    const auto [it, added] = byName_.try_emplace(Name, C);
    if (added)
        return;
    // Another of the same name: the one created first is the one found.
    const auto first = std::find_if(components_.begin(), components_.end(),
                                    [&](TComponent *c) { return c == C || c == it->second; });
    // Both candidates are on the list, so the search stops at whichever was created earlier.
    it->second = *first;
}

void TComponent::Unindex(const String &Name, TComponent *C)
{
    const auto it = byName_.find(Name);
    if (it == byName_.end() || it->second != C)
        return;
    // The next component in creation order that bears the name takes over the entry; without one
    // the entry goes.
    const auto next = std::find_if(components_.begin(), components_.end(), [&](TComponent *c) {
        return c != C && FoldedEqual()(c->name_, Name);
    });
    if (next == components_.end())
        byName_.erase(it);
    else
        it->second = *next;
}

std::size_t TComponent::FoldedHash::operator()(QStringView S) const
{
    // Folded by code point, as the comparison below folds; names are mostly ASCII, which folds
    // without a table.
    std::size_t h = 0;
    const QChar *s = S.data();
    const qsizetype n = S.size();
    qsizetype i = 0;
    // For a capital the comparison gives 1, shifted to 0x20: 'A' (0x41) becomes 'a' (0x61).
    for (char16_t c; i < n && (c = s[i].unicode()) < 0x80; ++i)
        h = h * 31 + (c | char16_t(char16_t(c - u'A') < 26u) << 5);
    for (; i < n; ++i) {
        char32_t c = s[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && s[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), s[++i].unicode());
        // ASCII after the first other character must hash as in the loop above, or equal names
        // would land in different buckets.
        h = h * 31 + (c < 0x80 ? c | char32_t(c - U'A' < 26u) << 5 : QChar::toCaseFolded(c));
    }
    return h;
}

bool TComponent::FoldedEqual::operator()(QStringView A, QStringView B) const
{
    // Names are mostly looked up as they were written.
    const qsizetype n = A.size();
    if (n != B.size())
        return false;
    qsizetype i = 0;
    while (i < n && A[i] == B[i])
        ++i;
    return i == n || A.compare(B, Qt::CaseInsensitive) == 0;
}

int TComponent::ComponentCount() const
{
    return static_cast<int>(components_.size());
}

TComponent *TComponent::Components(int Index) const
{
    return Index >= 0 && Index < ComponentCount() ? components_[Index] : nullptr;
}
