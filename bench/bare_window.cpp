// The baseline the panel is measured against: a bare Qt Widgets program with one window of the
// panel's size.  With --ticks it also runs the panel's kind of timer (precise, 100 ms) whose
// handler looks at 16 colours and changes none, and keeps each tick's steady-clock time.  With
// --label it shows one line of text, which is what it costs to bring up Qt's fonts at all.
//
// usage: bench-bare-window [--label] [--ticks FILE --seconds N]
#include <QApplication>
#include <QColor>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// The panel's form is 411 x 292 outside; openbox adds 1, 20, 1, 1 around the client.
constexpr int clientWidth = 411 - 2;
constexpr int clientHeight = 292 - 21;

class Window : public QWidget
{
  public:
    Window()
    {
        setWindowTitle("bench bare window");
        move(280, 185);
        resize(clientWidth, clientHeight);
        colours_.fill(Qt::black);
    }

    // The indicator loop of the panel without its reads and lookups: the wanted colour equals
    // the one held, so nothing is set and nothing repaints.
    void tick()
    {
        ticks_.push_back(std::chrono::steady_clock::now().time_since_epoch().count());
        for (std::size_t i = 0; i < colours_.size(); ++i) {
            const QColor wanted = Qt::black;
            if (colours_[i] != wanted) {
                colours_[i] = wanted;
                update();
            }
        }
    }

    bool save(const char *path) const
    {
        FILE *f = std::fopen(path, "w");
        if (!f)
            return false;
        for (long long t : ticks_)
            std::fprintf(f, "%lld\n", t);
        return std::fclose(f) == 0;
    }

  private:
    std::array<QColor, 16> colours_;
    std::vector<long long> ticks_;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const char *ticksPath = nullptr;
    int seconds = 0;
    bool label = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--label"))
            label = true;
        else if (!std::strcmp(argv[i], "--ticks") && i + 1 < argc)
            ticksPath = argv[++i];
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
    }

    Window w;
    if (label)
        (new QLabel("SA / RA ( DI / DO ) Demo", &w))->move(13, 11);
    w.show();

    QTimer timer;
    if (ticksPath) {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(100);
        QObject::connect(&timer, &QTimer::timeout, &w, &Window::tick);
        timer.start();
        QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    }
    const int rc = app.exec();
    if (ticksPath && !w.save(ticksPath)) {
        std::perror(ticksPath);
        return 1;
    }
    return rc;
}
