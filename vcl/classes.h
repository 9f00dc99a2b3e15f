// Components: a name, a tag, and an owner that destroys what it owns.
#pragma once

#include <QStringBuilder>
#include <algorithm>
#include <iterator>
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
    // A name put together for the lookup ("spIn" + IntToHex(i, 2)) is assembled on the stack
    // and looked up as it is, never allocated: the tick looks up sixteen.
    template <class A, class B> TComponent *FindComponent(const QStringBuilder<A, B> &AName) const
    {
        QChar name[64];
        if (QConcatenable<QStringBuilder<A, B>>::size(AName) > qsizetype(std::size(name)))
            return FindComponent(String(AName));
        QChar *end = name;
        Append(end, AName);
        return Find(QStringView(name, end));
    }
    int ComponentCount() const;
    TComponent *Components(int Index) const; // nullptr outside 0..ComponentCount()-1

  protected:
    // Owners that are also widgets call this first in their own destructor, while the whole
    // object is still alive for the events that destroying child widgets sends to it.
    void DestroyComponents();
    // Lets go of the owned components without destroying them.
    void AbandonComponents();

  private:
    // Names compared and hashed ignoring case, so that a lookup folds nothing into a new string,
    // and looked up as views of whatever holds them.
    struct FoldedHash {
        using is_transparent = void;
        std::size_t operator()(QStringView S) const;
    };
    struct FoldedEqual {
        using is_transparent = void;
        bool operator()(QStringView A, QStringView B) const;
    };
    TComponent *Find(QStringView AName) const;
    // The pieces of a name put together. Text written in the source as ASCII is widened as it
    // is, which decoding it as UTF-8 would do a few times more slowly.
    template <class T> static void Append(QChar *&Out, const T &Piece)
    {
        QConcatenable<T>::appendTo(Piece, Out);
    }
    template <std::size_t N> static void Append(QChar *&Out, const char (&Piece)[N])
    {
        if (std::any_of(Piece, Piece + N - 1, [](char c) { return c & 0x80; }))
            return QConcatenable<char[N]>::appendTo(Piece, Out);
        Out = std::copy(Piece, Piece + N - 1, Out);
    }
    template <class A, class B> static void Append(QChar *&Out, const QStringBuilder<A, B> &Name)
    {
        Append(Out, Name.a);
        Append(Out, Name.b);
    }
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
