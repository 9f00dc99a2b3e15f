/*
 * Builds a live form from its text. ReadForm parses the text into a tree of objects, and Reader
 * walks it depth first: it applies an object's properties through the kRules table, settles its
 * colours, font and place, and only then creates its children, which inherit from it. What depends
 * on the whole tree, the focus order and the check that each published field has a component,
 * comes last. An unknown class, property or handler ends the reading with an error that carries
 * the line in the text.
 */
#include "vcl/formreader.h"

#include <QAbstractItemView>
#include <QMetaMethod>
#include <QScreen>
#include <algorithm>
#include <deque>
#include <optional>
#include <type_traits>

#include "vcl/extctrls.h"
#include "vcl/fonts.h"
#include "vcl/forms.h"
#include "vcl/formtext.h"
#include "vcl/graphics.h"
#include "vcl/stdctrls.h"

using namespace Qt::Literals::StringLiterals;

namespace
{

// One bit per kind, so that a rule or a test can name several kinds in one mask.
enum Kind : unsigned {
    kForm = 1u << 0,
    kButton = 1u << 1,
    kGroupBox = 1u << 2,
    kLabel = 1u << 3,
    kCheckBox = 1u << 4,
    kShape = 1u << 5,
    kTimer = 1u << 6,
    kEdit = 1u << 7,
    kComboBox = 1u << 8,
};
constexpr unsigned kAny = ~0u;
constexpr unsigned kVisual = kAny & ~kTimer;
// A shape shows no text and a timer is not on screen, so neither accepts font properties.
constexpr unsigned kFonted = kVisual & ~kShape;
// A group box counts here because its TabOrder places its contents among its siblings.
constexpr unsigned kTabbed = kButton | kGroupBox | kCheckBox | kEdit | kComboBox;
constexpr unsigned kContainers = kForm | kGroupBox;

struct ClassEntry {
    QLatin1String name;
    Kind kind;
    TComponent *(*create)(TComponent *owner, QWidget *parent);
};

// Widgets need a parent to be shown in as well as an owner; a timer takes the owner alone. The
// choice is made at compile time, since the other constructor call would not compile.
template <class T> TComponent *Create(TComponent *owner, QWidget *parent)
{
    if constexpr (std::is_base_of_v<QWidget, T>)
        return new T(owner, parent);
    else
        return new T(owner);
}

// The form's own class is not listed, so a form nested in the text is refused as an unknown class.
constexpr ClassEntry kClasses[] = {
    {"TButton"_L1, kButton, Create<TButton>}, {"TGroupBox"_L1, kGroupBox, Create<TGroupBox>},
    {"TLabel"_L1, kLabel, Create<TLabel>},    {"TCheckBox"_L1, kCheckBox, Create<TCheckBox>},
    {"TShape"_L1, kShape, Create<TShape>},    {"TTimer"_L1, kTimer, Create<TTimer>},
    {"TEdit"_L1, kEdit, Create<TEdit>},       {"TComboBox"_L1, kComboBox, Create<TComboBox>},
};

// The toolkit's default form font; Height is negative: the character height in pixels.
struct FontSpec {
    QString name = QStringLiteral("MS Sans Serif");
    int height = -11;
    FontStyle style;
    TColor color = clWindowText;
};

// A component being read, with what must wait until all of its properties are known.
struct Node {
    // Position in Reader's nodes_, by which children refer to their parent. The form is 0 and has
    // parent -1.
    int index = 0;
    int parent = -1;
    TComponent *component = nullptr;
    QWidget *widget = nullptr; // none for a timer
    Kind kind = kForm;
    // A width or height of -1 means that the text gives none and the widget keeps the size it has.
    // The text cannot set -1 itself, since NonNegative refuses it. All four are unscaled.
    int left = 0, top = 0, width = -1, height = -1;
    // What the text says for this component alone; the colour that results, and that children
    // inherit, is worked out in Finish.
    std::optional<TColor> ownColor;
    bool parentColor = false;
    std::optional<TColor> color; // what the component is filled with, if it is set
    FontSpec font;
    // False leaves the widget with the font and text colours that Qt hands down from its parent.
    bool ownFont = false;
    int tabOrder = -1;
    std::optional<QString> caption; // a label's, measured once its font is known
};

[[noreturn]] void BadValue(const FormProperty &p)
{
    ReadError(p.line, QStringLiteral("invalid value for %1").arg(p.name));
}

[[noreturn]] void NoProperty(const Node &n, const FormProperty &p)
{
    // TComponent is not a QObject, so the cast goes sideways through the concrete class, which
    // derives from both.
    const char *cls = dynamic_cast<QObject *>(n.component)->metaObject()->className();
    ReadError(p.line,
              QStringLiteral("property %1 does not exist in %2").arg(p.name, QLatin1String(cls)));
}

// The component as the class that a rule sets the property on. A rule's kinds already choose
// the class; the check keeps a rule whose kinds grow from setting it on a class that lacks it.
template <class T> T *As(const Node &n, const FormProperty &p)
{
    auto *component = dynamic_cast<T *>(n.component);
    if (!component)
        NoProperty(n, p);
    return component;
}

int Int(const FormProperty &p)
{
    if (p.value.kind != FormValue::Integer)
        BadValue(p);
    return p.value.integer;
}

int NonNegative(const FormProperty &p)
{
    const int v = Int(p);
    if (v < 0)
        BadValue(p);
    return v;
}

QString Str(const FormProperty &p)
{
    if (p.value.kind != FormValue::String)
        BadValue(p);
    return p.value.text;
}

// One of the identifiers in names, by its position.
int Choice(const FormProperty &p, std::initializer_list<const char *> names)
{
    if (p.value.kind == FormValue::Identifier) {
        // The position is the result, so callers must list the names in the order of the values or
        // flags they map them to. A value of another kind, or a name not in the list, ends in
        // BadValue.
        int i = 0;
        for (const char *name : names) {
            if (SameIdent(p.value.text, QLatin1String(name)))
                return i;
            ++i;
        }
    }
    BadValue(p);
}

bool Bool(const FormProperty &p)
{
    return Choice(p, {"False", "True"}) == 1;
}

TColor Color(const FormProperty &p)
{
    if (p.value.kind == FormValue::Integer)
        return p.value.integer;
    // An identifier that names no known colour falls through to BadValue.
    if (p.value.kind == FormValue::Identifier)
        if (const auto c = IdentToColor(p.value.text))
            return *c;
    BadValue(p);
}

void SetRoles(QWidget *w, std::initializer_list<QPalette::ColorRole> roles, TColor color)
{
    // The current palette is changed and set back, so that roles set by earlier calls survive:
    // Finish sets fill and text roles separately.
    QPalette pal = w->palette();
    for (QPalette::ColorRole role : roles)
        pal.setColor(role, ColorToQColor(color));
    w->setPalette(pal);
}

// A disabled control's text is grey whatever the font's colour, as on Windows, whose grey text
// stays legible on the layout's light fills.
void SetTextRoles(QWidget *w, TColor color)
{
    QPalette pal = w->palette();
    // Labels draw with WindowText, edits with Text and buttons with ButtonText; setting all three
    // spares a choice by kind.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        pal.setColor(QPalette::Active, role, ColorToQColor(color));
        pal.setColor(QPalette::Inactive, role, ColorToQColor(color));
        pal.setColor(QPalette::Disabled, role, ColorToQColor(clGray));
    }
    w->setPalette(pal);
}

// The state of one reading of one form. Rules reach it through Notify, Closing, Scaled and Parent.
// The handlers it hands out outlive it, so they must not refer to it.
class Reader
{
  public:
    explicit Reader(TForm *form)
        : form_(form), className_(QString::fromLatin1(form->metaObject()->className()))
    {
    }

    void Read(const FormObject &root)
    {
        if (root.className.compare(className_, Qt::CaseInsensitive) != 0)
            ReadError(root.line,
                      QStringLiteral("the form is a %1, not a %2").arg(root.className, className_));
        // Found before any other property is applied, because ItemHeight is scaled as soon as its
        // rule runs, wherever PixelsPerInch stands in the text. A form without it counts as
        // designed at 96.
        int ppi = 96;
        for (const FormProperty &p : root.properties)
            if (SameIdent(p.name, "PixelsPerInch"_L1) && (ppi = Int(p)) <= 0)
                BadValue(p);
        const QScreen *screen = form_->screen();
        // A form designed at 96 on a screen of 120 dots per inch gets 1.25, so a Left of 8 becomes
        // 10.
        scale_ = (screen ? screen->logicalDotsPerInchY() : 96.0) / ppi;
        deviceScale_ = form_->devicePixelRatioF();

        Node &node = nodes_.emplace_back();
        node.component = form_;
        node.widget = form_;
        // The form has no parent in the text to take a font from, so the default one is set on it
        // even when the text names none.
        node.ownFont = true;
        form_->SetName(root.name);
        ReadObject(root, node);

        QList<QWidget *> order;
        // Collected only now, because a control's place depends on siblings that may come later in
        // the text.
        CollectFocus(0, order);
        form_->SetFocusOrder(order);
        CheckFields(root);
    }

    TNotifyEvent Notify(const FormProperty &p)
    {
        const QMetaMethod m = Handler(p, "TObject*");
        // Copies the form pointer and the method, not the reader, which is gone by the time the
        // event fires.
        return [form = form_, m](TObject *Sender) {
            m.invoke(form, Qt::DirectConnection, Q_ARG(TObject *, Sender));
        };
    }

    TCloseEvent Closing(const FormProperty &p)
    {
        const QMetaMethod m = Handler(p, "TObject*,TCloseAction&");
        return [form = form_, m](TObject *Sender, TCloseAction &Action) {
            // The direct connection runs the handler within this call, so what it writes to Action
            // is there when the caller looks.
            m.invoke(form, Qt::DirectConnection, Q_ARG(TObject *, Sender),
                     Q_ARG(TCloseAction &, Action));
        };
    }

    int Scaled(int v) const { return qRound(v * scale_); }

    // Not to be called for the form, whose parent index is -1. That is why the ParentFont rule
    // leaves the form out.
    const Node &Parent(const Node &n) const { return nodes_[n.parent]; }

  private:
    void ReadObject(const FormObject &o, Node &n)
    {
        for (const FormProperty &p : o.properties)
            Apply(n, p);
        // Must come before the children: they take their colour and font from this node as it
        // stands when they are read.
        Finish(n);
        for (const FormObject &child : o.children)
            ReadChild(child, n);
    }

    void ReadChild(const FormObject &o, const Node &parent)
    {
        const auto entry =
            std::find_if(std::begin(kClasses), std::end(kClasses),
                         [&](const ClassEntry &c) { return SameIdent(o.className, c.name); });
        if (entry == std::end(kClasses))
            ReadError(o.line, QStringLiteral("class %1 not found").arg(o.className));
        if (!(parent.kind & kContainers))
            ReadError(o.line,
                      QStringLiteral("%1 cannot hold %2").arg(parent.component->Name(), o.name));
        // The form owns every component, even those inside a group box, so a name must be unique
        // in the whole form and not just within its container.
        if (form_->FindComponent(o.name))
            ReadError(o.line, QStringLiteral("a component named %1 already exists").arg(o.name));

        Node &n = nodes_.emplace_back();
        n.index = static_cast<int>(nodes_.size()) - 1;
        n.parent = parent.index;
        n.kind = entry->kind;
        // Created in its parent, it is shown with it, at the place and size it is given here.
        n.component = entry->create(form_, parent.widget);
        n.component->SetName(o.name);
        n.widget = dynamic_cast<QWidget *>(n.component);
        // A copy to start from, so that a child giving only Font.Height keeps its parent's face,
        // style and colour.
        n.font = parent.font;
        // The field is set before the properties are applied, and a component without a matching
        // field stops the reading here.
        BindField(o, n.component);
        ReadObject(o, n);
    }

    void Apply(Node &n, const FormProperty &p);

    void Finish(Node &n)
    {
        const std::optional<TColor> inherited = n.parent < 0 ? std::nullopt : Parent(n).color;
        // ParentColor = True wins over a Color of the component's own, in whichever order the text
        // gives them.
        n.color = n.parentColor ? inherited : n.ownColor ? n.ownColor : inherited;
        // Without either property the palette stays as it is, but n.color still passes the
        // inherited colour on to children that ask for it.
        if (n.color && (n.parentColor || n.ownColor)) {
            if (n.kind & (kForm | kGroupBox))
                SetRoles(n.widget, {QPalette::Window}, *n.color);
            else if (n.kind == kEdit)
                SetRoles(n.widget, {QPalette::Base}, *n.color);
            else if (n.kind == kComboBox) {
                SetRoles(n.widget, {QPalette::Base}, *n.color);
                // The drop-down list is a view with a palette of its own, so it is filled
                // separately.
                SetRoles(static_cast<TComboBox *>(n.component)->view(),
                         {QPalette::Base, QPalette::Window}, *n.color);
            }
        }
        if (n.ownFont && n.widget) {
            // A height of -11 at scale 1.25 makes 13.75, rounded to 14 pixels. At least 1, since
            // Qt accepts no pixel size of zero.
            const int pixels = std::max(1, Scaled(-n.font.height));
            n.widget->setFont(ResolveFont(n.font.name, pixels, n.font.style, deviceScale_));
            SetTextRoles(n.widget, n.font.color);
        }
        if (!n.widget)
            return;
        // The widget's present size is already in screen pixels, so only a size from the text is
        // scaled.
        const int w = n.width < 0 ? n.widget->width() : Scaled(n.width);
        const int h = n.height < 0 ? n.widget->height() : Scaled(n.height);
        if (n.kind == kForm) {
            form_->SetBounds(Scaled(n.left), Scaled(n.top), w, h);
        } else if (n.kind == kLabel) {
            // A label is only moved, and takes its size from its caption. This must follow setFont
            // above, or it would be measured in the wrong font.
            auto *label = static_cast<TLabel *>(n.component);
            label->move(Scaled(n.left), Scaled(n.top));
            if (n.caption)
                label->SetCaption(*n.caption);
            else
                label->AdjustBounds();
        } else {
            n.widget->setGeometry(Scaled(n.left), Scaled(n.top), w, h);
        }
    }

    void BindField(const FormObject &o, TComponent *c)
    {
        const QMetaObject *mo = form_->metaObject();
        const int i = mo->indexOfProperty(o.name.toLatin1().constData());
        auto *object = dynamic_cast<QObject *>(c);
        // Property indexes count the base classes first. An index below TForm's count is therefore
        // a property of TForm or its bases, or -1 for a name not found; neither is a field for a
        // component.
        if (i < TForm::staticMetaObject.propertyCount() ||
            !mo->property(i).write(form_, QVariant::fromValue(object)))
            ReadError(o.line, QStringLiteral("%1 has no published field %2 of class %3")
                                  .arg(className_, o.name, o.className));
    }

    // A published field that the text gives no component would be a null pointer in a handler.
    void CheckFields(const FormObject &root)
    {
        const QMetaObject *mo = form_->metaObject();
        // Starts after the inherited properties, which the text is not expected to fill with
        // components.
        for (int i = TForm::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
            const QMetaProperty prop = mo->property(i);
            // Only pointers to objects can stand for components; a property of another type is
            // passed over.
            if (!(prop.metaType().flags() & QMetaType::PointerToQObject))
                continue;
            const QVariant v = prop.read(form_);
            // The variant holds the pointer itself, so constData gives the address of that pointer
            // and one more step reaches the object.
            if (!v.isValid() || !*static_cast<QObject *const *>(v.constData()))
                ReadError(root.line, QStringLiteral("no component for the field %1 of %2")
                                         .arg(QLatin1String(prop.name()), className_));
        }
    }

    QMetaMethod Handler(const FormProperty &p, const char *params)
    {
        if (p.value.kind != FormValue::Identifier)
            BadValue(p);
        // One handler often serves many controls (sixteen check boxes here).
        for (const BoundHandler &h : handlers_)
            if (h.params == params && h.name == p.value.text)
                return h.method;
        // Methods are found by the exact text of their signature, so it is brought to Qt's normal
        // form, without spare spaces.
        const QByteArray signature = QMetaObject::normalizedSignature(
            (p.value.text + u'(' + QLatin1String(params) + u')').toLatin1());
        const int i = form_->metaObject()->indexOfMethod(signature.constData());
        if (i < 0)
            ReadError(p.line, QStringLiteral("%1 has no handler %2(%3)")
                                  .arg(className_, p.value.text, QLatin1String(params)));
        handlers_.push_back({p.value.text, params, form_->metaObject()->method(i)});
        return handlers_.back().method;
    }

    void CollectFocus(int parent, QList<QWidget *> &order) const
    {
        // Pointers into nodes_ hold here because no node is added once the tree has been read.
        std::vector<const Node *> children;
        for (const Node &n : nodes_)
            if (n.parent == parent && (n.kind & kTabbed))
                children.push_back(&n);
        // Without a TabOrder a control follows those that have one, in creation order.
        std::stable_sort(children.begin(), children.end(), [](const Node *a, const Node *b) {
            // As unsigned, the -1 of a missing TabOrder becomes the largest value and sorts last.
            // Orders 2, none, 0 come out as 0, 2, none; the stable sort keeps creation order among
            // equals.
            return static_cast<unsigned>(a->tabOrder) < static_cast<unsigned>(b->tabOrder);
        });
        for (const Node *n : children) {
            // The box itself takes no place in the order; its contents stand where it would,
            // sorted among themselves.
            if (n->kind == kGroupBox)
                CollectFocus(n->index, order);
            else
                order += n->widget;
        }
    }

    TForm *form_;
    QString className_;
    qreal scale_ = 1;
    qreal deviceScale_ = 1;
    std::deque<Node> nodes_; // stable addresses while children are added
    struct BoundHandler {
        QString name;
        // Compared by address, which works because each parameter list comes from a single
        // literal, in Notify or in Closing. A miss would only repeat the lookup.
        const char *params;
        QMetaMethod method;
    };
    std::vector<BoundHandler> handlers_;
};

using ApplyFn = void (*)(Reader &, Node &, const FormProperty &);

// Ties a property name to the kinds that have it and to the function that applies it. The name
// alone is not enough for a match.
struct Rule {
    QLatin1String name;
    unsigned kinds;
    ApplyFn apply;
};

void SetFontHeight(Reader &, Node &n, const FormProperty &p)
{
    const int h = Int(p);
    if (h >= 0) // only character heights: a positive cell height is not supported
        BadValue(p);
    n.font.height = h;
    n.ownFont = true;
}

void SetFontStyle(Reader &, Node &n, const FormProperty &p)
{
    if (p.value.kind != FormValue::Set)
        BadValue(p);
    // A set replaces the inherited style as a whole: an empty one clears a parent's bold.
    n.font.style = FontStyle();
    // In the same order as the names given to Choice below, whose result is the index here.
    bool *const flags[] = {&n.font.style.bold, &n.font.style.italic, &n.font.style.underline,
                           &n.font.style.strikeOut};
    for (const QString &item : p.value.items) {
        // A copy with one item as its value, so that Choice can check it and an unknown style is
        // still reported with this property's name and line.
        FormProperty element = p;
        element.value.kind = FormValue::Identifier;
        element.value.text = item;
        *flags[Choice(element, {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"})] = true;
    }
    n.ownFont = true;
}

void SetCaption(Reader &, Node &n, const FormProperty &p)
{
    const QString s = Str(p);
    switch (n.kind) {
    case kForm: As<TForm>(n, p)->SetCaption(s); break;
    case kButton: As<TButton>(n, p)->SetCaption(s); break;
    case kGroupBox: As<TGroupBox>(n, p)->SetCaption(s); break;
    case kLabel:
        // Called only for its check. The caption itself waits for Finish, because the font may
        // still change with a later property.
        As<TLabel>(n, p);
        n.caption = s;
        break;
    default: NoProperty(n, p);
    }
}

void SetEnabled(Reader &, Node &n, const FormProperty &p)
{
    if (n.kind == kTimer)
        As<TTimer>(n, p)->SetEnabled(Bool(p));
    else if (n.widget)
        n.widget->setEnabled(Bool(p));
    else
        NoProperty(n, p);
}

void SetOnClick(Reader &r, Node &n, const FormProperty &p)
{
    TNotifyEvent handler = r.Notify(p);
    switch (n.kind) {
    case kButton: As<TButton>(n, p)->OnClick = handler; break;
    case kCheckBox: As<TCheckBox>(n, p)->OnClick = handler; break;
    case kComboBox: As<TComboBox>(n, p)->OnClick = handler; break;
    default: NoProperty(n, p);
    }
}

// Each property stands here once, so the order of the rules does not matter. The order in the text
// does where rules write the same member, as ParentFont and the Font rules do.
const Rule kRules[] = {
    {"Left"_L1, kVisual, [](Reader &, Node &n, const FormProperty &p) { n.left = Int(p); }},
    {"Top"_L1, kVisual, [](Reader &, Node &n, const FormProperty &p) { n.top = Int(p); }},
    {"Width"_L1, kVisual,
     [](Reader &, Node &n, const FormProperty &p) { n.width = NonNegative(p); }},
    {"Height"_L1, kVisual,
     [](Reader &, Node &n, const FormProperty &p) { n.height = NonNegative(p); }},
    {"Tag"_L1, kAny, [](Reader &, Node &n, const FormProperty &p) { n.component->SetTag(Int(p)); }},
    {"Caption"_L1, kForm | kButton | kGroupBox | kLabel, SetCaption},
    {"Text"_L1, kEdit | kComboBox,
     [](Reader &, Node &n, const FormProperty &p) {
         switch (n.kind) {
         case kEdit: As<TEdit>(n, p)->SetText(Str(p)); break;
         case kComboBox: As<TComboBox>(n, p)->SetText(Str(p)); break;
         default: NoProperty(n, p);
         }
     }},
    {"Color"_L1, kForm | kGroupBox | kEdit | kComboBox,
     [](Reader &, Node &n, const FormProperty &p) { n.ownColor = Color(p); }},
    {"ParentColor"_L1, kGroupBox | kEdit | kComboBox,
     [](Reader &, Node &n, const FormProperty &p) { n.parentColor = Bool(p); }},
    {"Font.Charset"_L1, kFonted,
     [](Reader &, Node &n, const FormProperty &p) {
         // The one charset accepted; it is checked but not stored, though naming it still gives
         // the component a font of its own.
         Choice(p, {"DEFAULT_CHARSET"});
         n.ownFont = true;
     }},
    {"Font.Color"_L1, kFonted,
     [](Reader &, Node &n, const FormProperty &p) {
         n.font.color = Color(p);
         n.ownFont = true;
     }},
    {"Font.Height"_L1, kFonted, SetFontHeight},
    {"Font.Name"_L1, kFonted,
     [](Reader &, Node &n, const FormProperty &p) {
         n.font.name = Str(p);
         if (n.font.name.isEmpty())
             BadValue(p);
         n.ownFont = true;
     }},
    {"Font.Style"_L1, kFonted, SetFontStyle},
    {"ParentFont"_L1, kFonted & ~kForm,
     [](Reader &r, Node &n, const FormProperty &p) {
         // True discards what earlier Font lines set and returns to the parent's font; a Font line
         // after it makes the font the component's own again. False alone sets the inherited
         // values explicitly on the widget.
         n.ownFont = !Bool(p);
         if (!n.ownFont)
             n.font = r.Parent(n).font;
     }},
    {"PixelsPerInch"_L1, kForm, [](Reader &, Node &, const FormProperty &) {}}, // read up front
    {"TabOrder"_L1, kTabbed,
     [](Reader &, Node &n, const FormProperty &p) { n.tabOrder = NonNegative(p); }},
    {"Enabled"_L1, kTabbed | kTimer, SetEnabled},
    {"Interval"_L1, kTimer,
     [](Reader &, Node &n, const FormProperty &p) {
         As<TTimer>(n, p)->SetInterval(NonNegative(p));
     }},
    {"Brush.Color"_L1, kShape,
     [](Reader &, Node &n, const FormProperty &p) { As<TShape>(n, p)->Brush->SetColor(Color(p)); }},
    {"Shape"_L1, kShape,
     [](Reader &, Node &n, const FormProperty &p) {
         const bool circle = Choice(p, {"stRectangle", "stCircle"}) == 1;
         As<TShape>(n, p)->SetShape(circle ? stCircle : stRectangle);
     }},
    {"ItemHeight"_L1, kComboBox,
     [](Reader &r, Node &n, const FormProperty &p) {
         // Scaled here and not in Finish, since the value goes straight to the control and no node
         // keeps it.
         As<TComboBox>(n, p)->SetItemHeight(r.Scaled(NonNegative(p)));
     }},
    {"Items.Strings"_L1, kComboBox,
     [](Reader &, Node &n, const FormProperty &p) {
         if (p.value.kind != FormValue::List)
             BadValue(p);
         As<TComboBox>(n, p)->SetItems(p.value.items);
     }},
    {"OnClick"_L1, kButton | kCheckBox | kComboBox, SetOnClick},
    {"OnCreate"_L1, kForm,
     [](Reader &r, Node &n, const FormProperty &p) { As<TForm>(n, p)->OnCreate = r.Notify(p); }},
    {"OnClose"_L1, kForm,
     [](Reader &r, Node &n, const FormProperty &p) { As<TForm>(n, p)->OnClose = r.Closing(p); }},
    {"OnTimer"_L1, kTimer,
     [](Reader &r, Node &n, const FormProperty &p) { As<TTimer>(n, p)->OnTimer = r.Notify(p); }},
};

void Reader::Apply(Node &n, const FormProperty &p)
{
    for (const Rule &rule : kRules) {
        // A property that exists only for other kinds, such as Caption on an edit, matches no rule
        // and is reported as missing from the class.
        if ((rule.kinds & n.kind) && SameIdent(p.name, rule.name)) {
            rule.apply(*this, n, p);
            return;
        }
    }
    NoProperty(n, p);
}

} // namespace

// Fills a form that already exists. The reader and the parsed tree last only for this call; the
// components belong to the form. An error part way leaves those created so far with it.
void ReadForm(TForm *Form, const QByteArray &Text)
{
    Reader(Form).Read(ParseForm(Text));
}
