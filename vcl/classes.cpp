#include "vcl/classes.h"

#include <algorithm>

TComponent::TComponent(TComponent *AOwner) : owner_(AOwner)
{
    if (owner_)
        owner_->components_.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (owner_)
        std::erase(owner_->components_, this);
}

void TComponent::DestroyComponents()
{
    // Last created first; destroying a container also takes its children off this list.
    while (!components_.empty())
        delete components_.back();
}

void TComponent::AbandonComponents()
{
    for (TComponent *c : components_)
        c->owner_ = nullptr;
    components_.clear();
}

String TComponent::Name() const
{
    return name_;
}

void TComponent::SetName(const String &Value)
{
    name_ = Value;
    foldedName_ = Value.toCaseFolded();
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
    if (AName.isEmpty())
        return nullptr;
    const String folded = AName.toCaseFolded();
    const auto it = std::find_if(components_.begin(), components_.end(),
                                 [&](TComponent *c) { return c->foldedName_ == folded; });
    return it == components_.end() ? nullptr : *it;
}

int TComponent::ComponentCount() const
{
    return static_cast<int>(components_.size());
}

TComponent *TComponent::Components(int Index) const
{
    return Index >= 0 && Index < ComponentCount() ? components_[Index] : nullptr;
}
