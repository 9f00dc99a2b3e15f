// Components: a name, a tag, and an owner that destroys what it owns.
#pragma once

#include <vector>

#include "vcl/sysutils.h"

class TComponent : public TObject
{
  public:
    explicit TComponent(TComponent *AOwner);
    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;
    ~TComponent() override;

    String Name() const;
    void SetName(const String &Value);
    int Tag() const;
    void SetTag(int Value);
    TComponent *Owner() const;
    // By name among the owned components, ignoring case; nullptr when there is none.
    TComponent *FindComponent(const String &AName) const;
    int ComponentCount() const;
    TComponent *Components(int Index) const; // nullptr outside 0..ComponentCount()-1

  protected:
    // Owners that are also widgets call this first in their own destructor, while the whole
    // object is still alive for the events that destroying child widgets sends to it.
    void DestroyComponents();
    // Lets go of the owned components without destroying them.
    void AbandonComponents();

  private:
    TComponent *owner_;
    std::vector<TComponent *> components_;
    String name_;
    String foldedName_; // lookups ignore case; folding once here keeps them cheap
    int tag_ = 0;
};
