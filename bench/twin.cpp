// The panel's window written by hand in plain Qt Widgets: the baseline of the start, memory and
// tick figures. It shows the same 68 controls with the same places, sizes, fonts, colours and
// tab order, drawn the way the platform layer draws them, and runs the same 100-ms precise tick
// that reads the inputs through libkesto and sets the 16 indicators; what it leaves out is what
// a program that knows its window does not need: no layout text, no registry of classes, no
// lookups by name, no published fields. bench.py checks that its screen is the panel's, pixel
// for pixel, stopped and running. Laid out at 96 dots per inch, as the benchmarks' X server is.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QWindow>

#include <array>
#include <cstdint>

#include "kesto.h"

namespace
{

const QColor kBackground(0x40, 0x80, 0x80);
const QColor kOrange(0xFF, 0x80, 0x40);
const QColor kLime(0x00, 0xFF, 0x00);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kGrey(0x80, 0x80, 0x80);
const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kRed(0xFF, 0x00, 0x00);

// The dialog face is Wine's bitmap font, whose one strike suits 10- to 12-pixel text; bold and
// larger text takes Liberation Sans.
QFont DialogFont(int Pixels)
{
    // The font file is registered on the first call only, and its family name serves later calls.
    // The name stays empty when the file cannot be loaded, which selects Liberation Sans below.
    // The application object must exist before the first call.
    static const QString bitmap = [] {
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/wine/fonts/ms_sans_serif.ttf"));
        return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    QFont font(bitmap.isEmpty() ? QStringLiteral("Liberation Sans") : bitmap);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(Pixels);
    return font;
}

QFont BoldFont(int Pixels)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(Pixels);
    font.setBold(true);
    return font;
}

void SetColour(QWidget *W, QPalette::ColorRole Role, const QColor &Colour)
{
    // Works on a copy of the palette and sets it back. Naming no colour group changes the role for
    // active, inactive and disabled alike, and children that set no colour of their own inherit
    // the result.
    QPalette pal = W->palette();
    pal.setColor(Role, Colour);
    W->setPalette(pal);
}

// Text in a colour of its own; grey, like all disabled text, when disabled.
void SetTextColour(QWidget *W, const QColor &Colour)
{
    QPalette pal = W->palette();
    // Labels, edits and buttons each draw with a different one of these roles, so all three are
    // set. Active and inactive match, so the text does not change when the window loses focus.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        pal.setColor(QPalette::Active, role, Colour);
        pal.setColor(QPalette::Inactive, role, Colour);
        pal.setColor(QPalette::Disabled, role, kGrey);
    }
    W->setPalette(pal);
}

// The classic group box: an etched frame from half the caption's height down, the caption at
// x 8, all on the group's own colour (the default style would tint it).
class GroupBox : public QGroupBox
{
  public:
    GroupBox(const QString &Title, const QColor &Colour, QRect Geometry, QWidget *Parent)
        : QGroupBox(Title, Parent)
    {
        // The labels and check boxes inside fill themselves with the Window colour they inherit
        // from here, so the group's colour is set in this one place.
        SetColour(this, QPalette::Window, Colour);
        setGeometry(Geometry);
    }

  protected:
    void paintEvent(QPaintEvent *e) override
    {
        QPainter p(this);
        const QPalette &pal = palette();
        const QFontMetrics fm = fontMetrics();
        // The two frames lie one pixel apart, light first and dark over it, which gives the etched
        // look. At width 222 the light one spans x 1 to 221 and the dark one x 0 to 220, since
        // drawRect covers one pixel more than the width it is given.
        const int top = fm.height() / 2;
        p.fillRect(rect(), pal.window());
        p.setPen(pal.color(QPalette::Light));
        p.drawRect(1, top, width() - 2, height() - top - 1);
        p.setPen(pal.color(QPalette::Dark));
        p.drawRect(0, top - 1, width() - 2, height() - top - 1);
        // A repaint that starts below the caption cannot have touched it.
        if (e->rect().top() >= fm.height())
            return;
        const QRect caption(8, 0, fm.horizontalAdvance(title()), fm.height());
        p.fillRect(caption, pal.window());
        // The active colour is asked for by name, so the caption keeps its colour while the group
        // is disabled.
        p.setPen(pal.color(QPalette::Active, QPalette::WindowText));
        p.drawText(caption, Qt::TextSingleLine | Qt::AlignLeft | Qt::AlignTop, title());
    }
};

// A line of text on its parent's colour, as wide and high as the text; a QLabel, so that a
// screen reader finds its text, as the panel's labels are.
class Label : public QLabel
{
  public:
    Label(const QString &Text, QPoint At, QWidget *Parent, const QFont *Font = nullptr,
          const QColor *Colour = nullptr)
        : QLabel(Text, Parent)
    {
        // Font and colour come before the measuring: the size below is taken from the font in
        // force at that moment. It is set only once, so a later change of text or font would need
        // a new geometry.
        if (Font)
            setFont(*Font);
        if (Colour)
            SetTextColour(this, *Colour);
        const QFontMetrics fm = fontMetrics();
        setGeometry(At.x(), At.y(), fm.horizontalAdvance(Text), fm.height());
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        p.setPen(palette().color(QPalette::Active, QPalette::WindowText));
        // drawText takes the baseline, so the ascent as y puts the top of the text line at the top
        // of the widget.
        p.drawText(0, fontMetrics().ascent(), text());
    }
};

// Only the box. A disabled group blocks its input without greying it.
class CheckBox : public QCheckBox
{
  public:
    CheckBox(QRect Geometry, QWidget *Parent) : QCheckBox(Parent)
    {
        setBackgroundRole(QPalette::Window);
        setAutoFillBackground(true);
        setGeometry(Geometry);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // Qt sets WA_ForceDisabled on a widget that was disabled itself, not on one that is
        // disabled through its parent. Only the second kind is drawn as if enabled; the box still
        // takes no clicks.
        if (!testAttribute(Qt::WA_ForceDisabled) && !isEnabled()) {
            option.state |= QStyle::State_Enabled;
            option.palette.setCurrentColorGroup(isActiveWindow() ? QPalette::Active
                                                                 : QPalette::Inactive);
        }
        p.drawControl(QStyle::CE_CheckBox, option);
    }
};

// A single line with the sunken client edge: dark above and left, light below and right.
class Edit : public QLineEdit
{
  public:
    Edit(const QString &Text, const QColor &Colour, QRect Geometry, QWidget *Parent)
        : QLineEdit(Text, Parent)
    {
        // Qt's own frame is off, and the margins of 2 keep the text clear of the two one-pixel
        // edges that paintEvent draws over the finished line edit.
        setFrame(false);
        setTextMargins(2, 2, 2, 2);
        SetColour(this, QPalette::Base, Colour);
        setGeometry(Geometry);
    }

  protected:
    void paintEvent(QPaintEvent *e) override
    {
        QLineEdit::paintEvent(e);
        QPainter p(this);
        const QPalette &pal = palette();
        // The lower right colour owns the two corners where the colours meet. For a 49 by 21 field
        // the dark lines run from (0,19) up to (0,0) and across to (47,0), the light ones from
        // (0,20) to (48,20) and up to (48,0).
        const auto edge = [&p](const QColor &TopLeft, const QColor &BottomRight, QRect r) {
            p.setPen(TopLeft);
            p.drawLine(r.left(), r.bottom() - 1, r.left(), r.top());
            p.drawLine(r.left(), r.top(), r.right() - 1, r.top());
            p.setPen(BottomRight);
            p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
            p.drawLine(r.right(), r.bottom(), r.right(), r.top());
        };
        edge(pal.color(QPalette::Dark), pal.color(QPalette::Light), rect());
        edge(pal.color(QPalette::Shadow), pal.color(QPalette::Midlight),
             rect().adjusted(1, 1, -1, -1));
    }
};

// An editable drop-down whose text changes only by a pick from its list.
class ComboBox : public QComboBox
{
  public:
    ComboBox(const QStringList &Items, QRect Geometry, QWidget *Parent) : QComboBox(Parent)
    {
        setEditable(true);
        setInsertPolicy(QComboBox::NoInsert);
        setCompleter(nullptr);
        // Cuts the box's own reactions to Enter and to leaving the field, so typed text does not
        // select an item. It must follow setEditable, which creates the line edit.
        disconnect(lineEdit(), &QLineEdit::returnPressed, this, nullptr);
        disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
        setMaxVisibleItems(8);
        addItems(Items);
        for (int i = 0; i < count(); ++i)
            setItemData(i, QSize(0, 13), Qt::SizeHintRole);
        // Adding items makes the first one current. Clearing the index also empties the text, so
        // the first item's text is put back afterwards: no item is current, yet currentText gives
        // "8" for a list that starts with 8. Items must not be empty.
        setCurrentIndex(-1);
        setEditText(Items.first());
        SetColour(this, QPalette::Base, kSilver);
        QPalette pal = view()->palette();
        pal.setColor(QPalette::Base, kSilver);
        pal.setColor(QPalette::Window, kSilver);
        view()->setPalette(pal);
        setGeometry(Geometry);
    }
};

// A circle outlined in one black pixel, inscribed in the smaller side and centred.
class Disc : public QWidget
{
  public:
    Disc(const QColor &Fill, QRect Geometry, QWidget *Parent) : QWidget(Parent), fill_(Fill)
    {
        setGeometry(Geometry);
    }

    void SetFill(const QColor &Fill)
    {
        // The tick sets all 16 fills ten times a second; an unchanged colour ends here and costs
        // no repaint.
        if (Fill == fill_)
            return;
        fill_ = Fill;
        update(Figure());
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(fill_);
        // A one-pixel pen paints one pixel beyond the given width and height, so the rectangle
        // shrinks by one to keep the outline inside the figure.
        p.drawEllipse(Figure().adjusted(0, 0, -1, -1));
    }

  private:
    QRect Figure() const
    {
        // A widget of 14 by 24 gives d = 14 and a circle at (0,5), with five free rows above and
        // below.
        const int d = qMin(width(), height());
        return QRect((width() - d) / 2, (height() - d) / 2, d, d);
    }

    QColor fill_;
};

// The constructor builds the controls and then opens the driver, so the window is shown with the
// outcome already settled. The start button then switches between two states, told apart by
// whether timer_ is active: stopped, with the drop-downs and the exit button usable, and running,
// with the output boxes usable and Tick polling the inputs. Closing the window stops the timer,
// closes the driver and ends the event loop.
class Twin : public QWidget
{
  public:
    Twin()
    {
        setWindowTitle(QStringLiteral("SA / RA ( DI / DO ) Demo "));
        move(280, 185);
        resize(kOuter);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, kBackground);
        setPalette(pal);
        // Font and text colour are set before any child exists, because a Label measures itself in
        // its constructor with the font it inherits.
        setFont(DialogFont(10));
        SetTextColour(this, QGuiApplication::palette().color(QPalette::WindowText));

        const QFont digits = DialogFont(11);
        const QFont title = BoldFont(13);
        const QColor white = Qt::white;

        start_ = new QPushButton(QStringLiteral("Button1"), this);
        start_->setAutoDefault(true);
        start_->setFont(BoldFont(15));
        start_->setGeometry(248, 166, 137, 35);

        outputs_ = new GroupBox(QStringLiteral("SAn ( Digital Output ) Set"), kLime,
                                QRect(13, 11, 222, 104), this);
        // Disabling the group disables its 16 boxes too, so no click writes an output before the
        // start button enables it.
        outputs_->setEnabled(false);
        new Label(QStringLiteral(" 0      1       2       3       4      5       6       7"),
                  {13, 14}, outputs_, &digits, &kBlue);
        new Label(QStringLiteral(" 8      9       A       B      C      D      E       F"),
                  {13, 59}, outputs_, &digits, &kBlue);
        for (int bit = 0; bit < 16; ++bit) {
            // Eight boxes to a row, 26 pixels apart: bit 3 lands at (91,33), bit 10 at (65,78).
            const QRect at(13 + 26 * (bit % 8), bit < 8 ? 33 : 78, 14, bit < 8 ? 13 : 14);
            boxes_[bit] = new CheckBox(at, outputs_);
            // clicked comes from the user's action, not from setChecked. Each click changes one
            // bit and sends the whole word: with bit 0 set, switching bit 3 on turns 1 into 9.
            connect(boxes_[bit], &QCheckBox::clicked, this, [this, bit](bool On) {
                outputBits_ = On ? outputBits_ | (1u << bit) : outputBits_ & ~(1u << bit);
                WriteOutputs();
            });
        }

        auto *inputs = new GroupBox(QStringLiteral("RAn ( Digital Input ) Status"), kYellow,
                                    QRect(13, 131, 222, 110), this);
        for (int bit = 0; bit < 16; ++bit) {
            const int x = 13 + 26 * (bit % 8), y = bit < 8 ? 39 : 78;
            // The grey disc is made first and so lies beneath the indicator. The indicator's
            // circle sits 4 pixels right and 2 up from it, which leaves a grey shadow at the lower
            // left.
            new Disc(kGrey, QRect(x, y + 7, 14, 13), inputs);
            indicators_[bit] = new Disc(Qt::black, QRect(x + 4, y, 14, 24), inputs);
        }
        new Label(QStringLiteral("0       1       2      3       4      5       6      7"),
                  {20, 28}, inputs, &digits, &kBlue);
        new Label(QStringLiteral("  8      9       A       B      C      D      E      F"),
                  {14, 65}, inputs, &digits, &kBlue);

        exit_ = new QPushButton(QStringLiteral("E x i t"), this);
        exit_->setAutoDefault(true);
        exit_->setFont(BoldFont(13));
        exit_->setGeometry(248, 206, 137, 35);

        auto *board = new GroupBox(QStringLiteral(" Board Setting "), kOrange,
                                   QRect(245, 15, 140, 146), this);
        new Label(QStringLiteral("TotalBoards :"), {7, 18}, board);
        new Label(QStringLiteral("ActiveBoard :"), {12, 42}, board);
        new Label(QStringLiteral("Port : "), {24, 64}, board, &title, &white);
        new Label(QStringLiteral("SAn :"), {24, 88}, board, &title, &white);
        new Label(QStringLiteral("RAn :"), {24, 112}, board, &title, &white);
        total_ = new Edit(QStringLiteral("0"), kYellow, QRect(80, 12, 47, 21), board);
        total_->setEnabled(false);
        select_ = new Edit(QStringLiteral("0"), kLime, QRect(80, 36, 49, 21), board);
        port_ = new ComboBox({"0", "1"}, QRect(64, 64, 65, 21), board);
        sa_ = new ComboBox({"0", "1", "2", "3", "4", "5", "6", "7"}, QRect(64, 88, 65, 21), board);
        ra_ = new ComboBox({"8", "9", "10", "11", "12", "13", "14", "15"}, QRect(64, 112, 65, 21),
                           board);
        // The numbers follow a choice in the list, not typed text; Open gives them their first
        // values.
        connect(port_, &QComboBox::activated, this, [this] { portNo_ = Number(port_); });
        connect(sa_, &QComboBox::activated, this, [this] { saNo_ = Number(sa_); });
        connect(ra_, &QComboBox::activated, this, [this] { raNo_ = Number(ra_); });

        // One list serves both the tab order and the choice of the first focus in showEvent.
        focusOrder_ = {start_};
        for (CheckBox *box : boxes_)
            focusOrder_ += box;
        focusOrder_ += {exit_, total_, select_, port_, sa_, ra_};
        for (qsizetype i = 1; i < focusOrder_.size(); ++i)
            setTabOrder(focusOrder_[i - 1], focusOrder_[i]);

        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(100);
        connect(&timer_, &QTimer::timeout, this, &Twin::Tick);
        connect(start_, &QPushButton::clicked, this, &Twin::StartOrStop);
        connect(exit_, &QPushButton::clicked, this, &QWidget::close);

        // Comes last, since it reads the drop-downs and changes start_ and total_. On failure its
        // message box holds up the constructor until it is dismissed.
        Open();
    }

  protected:
    void showEvent(QShowEvent *e) override
    {
        QWidget::showEvent(e);
        // The first enabled control gets the focus: start_ normally, but exit_ when the driver did
        // not open, as start_ and the boxes are then disabled. A window shown again keeps the
        // focus it had.
        for (QWidget *w : focusOrder_) {
            if (focusWidget())
                break;
            if (w->isEnabled())
                w->setFocus(Qt::TabFocusReason);
        }
        if (!fitted_)
            windowHandle()->installEventFilter(this);
    }

    // The outer size can be reached only once the window manager's frame is known.
    bool eventFilter(QObject *Watched, QEvent *e) override
    {
        if (!fitted_ && Watched == windowHandle() &&
            (e->type() == QEvent::Expose || e->type() == QEvent::Move)) {
            const QSize margins = frameGeometry().size() - size();
            // Null margins mean that no frame is known yet, so the filter waits for a later event.
            // With a frame that adds 2 by 30 pixels, the inside becomes 409 by 262. fitted_ is set
            // first so that the resize cannot start this again.
            if (!margins.isNull()) {
                fitted_ = true;
                windowHandle()->removeEventFilter(this);
                resize(kOuter - margins);
            }
        }
        return QWidget::eventFilter(Watched, e);
    }

    void closeEvent(QCloseEvent *e) override
    {
        // The timer stops before the driver closes, so no tick reads from a closed driver.
        timer_.stop();
        CloseDriver();
        e->accept();
        // main turns off quitting with the last window, so the event loop has to be ended here.
        QCoreApplication::exit(0);
    }

  private:
    static constexpr QSize kOuter{411, 292};

    // Text that is not a number counts as 0.
    static uint16_t Number(const QComboBox *Box) { return uint16_t(Box->currentText().toInt()); }

    void Open()
    {
        uint16_t total = 0;
        const bool opened = OpenDriver(&total) == 0;
        start_->setText(QStringLiteral("Active"));
        if (!opened) {
            QMessageBox::information(nullptr, QString(),
                                     QStringLiteral("KESTO-10/20 device driver Open Error!!"));
            // With the button disabled the timer cannot start, so neither Tick nor an output write
            // ever runs without an open driver.
            start_->setEnabled(false);
            return;
        }
        total_->setText(QString::number(total));
        portNo_ = Number(port_);
        saNo_ = Number(sa_);
        raNo_ = Number(ra_);
    }

    void WriteOutputs() { WriteDigitalOutput(board_, portNo_, saNo_, uint16_t(outputBits_)); }

    void StartOrStop()
    {
        const bool start = !timer_.isActive();
        if (start) {
            // The board number is taken only at a start. The field stays editable while running,
            // but a change there counts from the next start.
            board_ = uint16_t(select_->text().toInt());
            // outputBits_ outlives a stop, so a restart sends the outputs as they last stood, with
            // bit 0 taken afresh from its box.
            outputBits_ = boxes_[0]->isChecked() ? outputBits_ | 1u : outputBits_ & ~1u;
            WriteOutputs();
            WriteOutputs();
        }
        start_->setText(start ? QStringLiteral("Stop") : QStringLiteral("Active"));
        exit_->setEnabled(!start);
        if (start)
            timer_.start();
        else
            timer_.stop();
        outputs_->setEnabled(start);
        // Port and channels stay fixed while running, so a run's ticks and writes keep to one port
        // and one pair of channels.
        for (QComboBox *box : {port_, sa_, ra_})
            box->setEnabled(!start);
    }

    void Tick()
    {
        uint16_t bits = 0;
        const bool read = ReadDigitalInput(board_, portNo_, raNo_, &bits) == 0;
        // A failed read turns all 16 indicators grey, whatever bits holds. Otherwise a set bit is
        // red and a clear one black: 0x0005 lights 0 and 2. After a stop the last colours remain.
        for (int i = 0; i < 16; ++i)
            indicators_[i]->SetFill(!read ? kGrey : bits & (1u << i) ? kRed : QColor(Qt::black));
    }

    // The controls belong to the window through Qt's parent links, which delete them; these
    // pointers only refer to them.
    QPushButton *start_;
    QPushButton *exit_;
    GroupBox *outputs_;
    std::array<CheckBox *, 16> boxes_;
    std::array<Disc *, 16> indicators_;
    Edit *total_;
    Edit *select_;
    ComboBox *port_;
    ComboBox *sa_;
    ComboBox *ra_;
    QList<QWidget *> focusOrder_;
    QTimer timer_;
    bool fitted_ = false;
    uint16_t board_ = 0, portNo_ = 0, saNo_ = 0, raNo_ = 0;
    // Bit n is output n. Only bits 0 to 15 are ever set, so narrowing to 16 bits for the write
    // loses nothing.
    unsigned outputBits_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // XPM is built into Qt: naming it keeps Qt from loading image plugins to guess.
    QImageReader icon(QStringLiteral(":/MAINICON"), "xpm");
    icon.setAutoDetectImageFormat(false);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon.read())));
    // The constructor needs the application object and its event handling, as it loads fonts and
    // may show a message box before the window appears.
    Twin window;
    window.show();
    return QApplication::exec();
}
