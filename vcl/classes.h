// Components: a name, a tag, and an owner that destroys what it owns.
#pragma once

#include <unordered_map>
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
    // Names compared and hashed ignoring case, so that a lookup folds nothing into a new string.
    struct FoldedHash {
        std::size_t operator()(const String &S) const;
    };
    struct FoldedEqual {
        bool operator()(const String &A, const String &B) const;
    };
    // Keeps byName_ right as C takes Name or lets it go (renamed, destroyed, abandoned).
    void Index(const String &Name, TComponent *C);
    void Unindex(const String &Name, TComponent *C);

    TComponent *owner_;
    std::vector<TComponent *> components_; // in the order they were created
    // The first owned component of each name: the tick looks up 16 by name.
    std::unordered_map<String, TComponent *, FoldedHash, FoldedEqual> byName_;
    String name_;
    int tag_ = 0;
};
