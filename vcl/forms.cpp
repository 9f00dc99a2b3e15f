#include "vcl/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <cerrno>
#include <cstdlib>

#include "vcl/formreader.h"
#include "vcl/screenreaders.h"
#include "vcl/waylandcheck.h"

namespace
{
TApplication theApplication;

// A message that quotes a huge text must not push the box, and its button, off the screen: it is
// cut short, and a word too wide for the screen is broken where it reaches half its width.
QString FitToScreen(QString text, const QFont &font)
{
    constexpr qsizetype kMaxChars = 1000;
    if (text.size() > kMaxChars)
        text = text.left(kMaxChars) + QChar(0x2026);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int maxWidth = screen ? screen->availableGeometry().width() / 2 : 512;
    const QFontMetrics fm(font);
    QString out;
    int wordWidth = 0;
    for (QChar c : text) {
        if (c.isSpace()) {
            wordWidth = 0;
        } else {
            const int w = fm.horizontalAdvance(c);
            if (wordWidth > 0 && wordWidth + w > maxWidth && !c.isLowSurrogate()) {
                out += u'\n';
                wordWidth = 0;
            }
            wordWidth += w;
        }
        out += c;
    }
    return out;
}
} // namespace

TApplication *Application = &theApplication;

void HandleException(Exception &E)
{
    Application->ShowException(&E);
}

TForm::TForm(TComponent *AOwner) : TComponent(AOwner) {}

TForm::~TForm()
{
    if (windowHandle())
        windowHandle()->removeEventFilter(this);
    DestroyComponents();
    if (Application->mainForm_ == this)
        Application->mainForm_ = nullptr;
}

void TForm::Close()
{
    close();
}

String TForm::Caption() const
{
    return windowTitle();
}

void TForm::SetCaption(const String &Value)
{
    setWindowTitle(Value);
}

void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // A window's move() places the outer corner of its frame, which Left and Top give; resize()
    // sizes only the client, so the outer size waits for the frame's margins (FitFrame).
    move(ALeft, ATop);
    resize(AWidth, AHeight);
    outerSize_ = QSize(AWidth, AHeight);
    frameFitted_ = false;
}

void TForm::SetFocusOrder(const QList<QWidget *> &Order)
{
    focusOrder_.clear();
    for (QWidget *w : Order)
        focusOrder_ += w;
    for (qsizetype i = 1; i < Order.size(); ++i)
        QWidget::setTabOrder(Order[i - 1], Order[i]);
}

void TForm::closeEvent(QCloseEvent *e)
{
    TCloseAction action = caFree;
    // A handler that raises keeps the window open, as a handler that says caNone does.
    if (!CallHandler(OnClose, static_cast<TObject *>(this), action) || action == caNone) {
        e->ignore();
        return;
    }
    e->accept();
    // Run destroys the main form once the loop has ended.
    if (Application->MainForm() == this)
        QCoreApplication::exit(0);
}

void TForm::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!focusWidget()) {
        for (const QPointer<QWidget> &w : focusOrder_) {
            if (w && w->isEnabled() && w->isVisibleTo(this) && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    if (!frameFitted_ && outerSize_.isValid() && windowHandle())
        windowHandle()->installEventFilter(this);
}

bool TForm::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == windowHandle() && (e->type() == QEvent::Expose || e->type() == QEvent::Move))
        FitFrame();
    return QWidget::eventFilter(watched, e);
}

void TForm::FitFrame()
{
    // The frame's margins are known only once the window manager has framed the mapped window.
    const QSize margins = frameGeometry().size() - size();
    if (frameFitted_ || margins.isNull())
        return;
    frameFitted_ = true;
    windowHandle()->removeEventFilter(this);
    resize(outerSize_ - margins);
}

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication()
{
    // This runs after main has returned, when Qt's own global objects are gone already and
    // destroying a widget or the Qt application would crash: what Run has not destroyed is left
    // to the end of the process.
    AbandonComponents();
    (void)app_.release();
}

void TApplication::Initialize()
{
    if (app_)
        return;
    // Qt would abort with a message that names no package.
    if (ReportMissingWaylandPlugin())
        std::exit(1);
    // Qt reads options such as -platform from its arguments; the program takes none.
    static int argc = 1;
    static char *argv[] = {program_invocation_name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    // Closing the main form ends the loop; nothing else does.
    QApplication::setQuitOnLastWindowClosed(false);
    // The format is named and never guessed, so that Qt loads no image plugin to probe a name
    // without a suffix: XPM is built in.
    QImageReader icon(QStringLiteral(":/MAINICON"), "xpm");
    icon.setAutoDetectImageFormat(false);
    const QImage image = icon.read();
    if (!image.isNull())
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
}

void TApplication::InitForm(TForm *Form)
{
    const QString resource = QString::fromLatin1(Form->metaObject()->className()).toUpper();
    QFile file(QStringLiteral(":/") + resource);
    if (!file.open(QIODevice::ReadOnly))
        throw EResNotFound(QStringLiteral("Resource %1 not found").arg(resource));
    ReadForm(Form, file.readAll());
    ServeScreenReaders(Form);
    Form->Loaded();
    CallHandler(Form->OnCreate, static_cast<TObject *>(Form));
    if (!mainForm_)
        mainForm_ = Form;
}

void TApplication::Run()
{
    if (!mainForm_)
        return;
    mainForm_->show();
    QApplication::exec();
    // On the way out, while Qt still runs, the application destroys the forms it owns.
    DestroyComponents();
}

void TApplication::ShowException(Exception *E)
{
    // The toolkit ends the report with a full stop unless the message has its own.
    QString text = E->Message();
    if (!text.isEmpty() && text.back() > u'.')
        text += u'.';
    QMessageBox box(QMessageBox::Critical, Title(), QString(), QMessageBox::Ok,
                    QApplication::activeWindow());
    // The message quotes what the operator typed: never let it be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(FitToScreen(text, box.font()));
    box.exec();
}

TForm *TApplication::MainForm() const
{
    return mainForm_;
}

String TApplication::Title() const
{
    return QCoreApplication::applicationName();
}
