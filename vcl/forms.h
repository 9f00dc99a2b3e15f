// Forms and the application object that creates them and runs the loop.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>

#include "vcl/classes.h"
#include "vcl/events.h"

class QApplication;

// What OnClose leaves in its action: caFree closes the window, caNone keeps it open.
enum TCloseAction { caNone, caFree };

using TCloseEvent = std::function<void(TObject *Sender, TCloseAction &Action)>;

// A top-level window whose published fields and handlers the layout binds by name.
class TForm : public QWidget, public TComponent
{
    Q_OBJECT
  public:
    explicit TForm(TComponent *AOwner);
    ~TForm() override;

    // The same path as the window manager's close: OnClose decides.
    void Close();
    String Caption() const;
    void SetCaption(const String &Value);
    // The outer frame's place and size; the client takes the whole size until a window manager
    // shows how much of it the frame needs.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    // Tab order across the window; the first that can take the focus has it when shown.
    void SetFocusOrder(const QList<QWidget *> &Order);

    TNotifyEvent OnCreate;
    TCloseEvent OnClose;

  protected:
    friend class TApplication;
    // Runs once the layout has been read, before OnCreate.
    virtual void Loaded() {}
    void closeEvent(QCloseEvent *) override;
    void showEvent(QShowEvent *) override;
    bool eventFilter(QObject *, QEvent *) override;

  private:
    void FitFrame();

    QSize outerSize_;
    bool frameFitted_ = false;
    QList<QPointer<QWidget>> focusOrder_;
};

class TApplication : public TComponent
{
  public:
    TApplication();
    ~TApplication() override;

    // Creates the Qt application; the process's command line is not passed on. Where Qt could
    // draw only through its Wayland platform plugin and that is not installed, it ends the
    // program with status 1 instead, after one line on stderr that names the package.
    void Initialize();
    // Builds T from the layout resource named after the class in upper case (":/TFORM1"),
    // fills Reference, runs OnCreate; the first form created is the main form.
    template <class T> void CreateForm(T *&Reference)
    {
        T *form = new T(this);
        Reference = form;
        InitForm(form);
    }
    // Shows the main form and dispatches events until it is closed, then destroys the forms.
    void Run();
    // A modal error box with the message; returns when it is dismissed.
    void ShowException(Exception *E);
    TForm *MainForm() const;
    String Title() const;

  private:
    friend class TForm;
    void InitForm(TForm *Form);

    std::unique_ptr<QApplication> app_;
    TForm *mainForm_ = nullptr;
};

extern TApplication *Application;

// Thrown when a form's layout resource is missing.
class EResNotFound : public Exception
{
  public:
    using Exception::Exception;
};
