// The baselines the panel is measured against: a bare Qt Widgets program with one window of the
// panel's size, and what any window must do to show what the panel shows.
//
//   --text            one line of text in the panel's two faces: the classic dialog face, a
//                     bitmap font loaded from its file (Qt finds it nowhere else), and bold
//                     Liberation Sans through fontconfig; what bringing up Qt's fonts and those
//                     faces costs any program
//   --ticks FILE      the panel's kind of timer (precise, 100 ms); the steady-clock time of
//                     each tick is written to FILE at the end
//   --seconds N       ends after N seconds
//   --discs           16 discs in the panel's places, each tick given the colour of its input
//                     and repainted where it changed (without --modbus the inputs never change)
//   --modbus PORT     each tick reads the 16 discrete inputs 0-15 of unit 1 at 127.0.0.1:PORT,
//                     one request, as the panel's library does
#include <QApplication>
#include <QColor>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <modbus.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// The panel's form is 411 x 292 outside; openbox adds 1, 20, 1, 1 around the client.
constexpr int clientWidth = 411 - 2;
constexpr int clientHeight = 292 - 21;
constexpr int discs = 16;

class Window : public QWidget
{
  public:
    explicit Window(bool Discs) : discs_(Discs)
    {
        setWindowTitle("bench bare window");
        move(280, 185);
        resize(clientWidth, clientHeight);
        colours_.fill(Qt::black);
    }

    // The panel's tick: read the inputs (or keep them), give each disc its colour, repaint the
    // discs that changed.
    void tick(modbus_t *Ctx)
    {
        ticks_.push_back(std::chrono::steady_clock::now().time_since_epoch().count());
        uint8_t bits[discs] = {};
        const bool read = !Ctx || modbus_read_input_bits(Ctx, 0, discs, bits) == discs;
        for (int i = 0; i < discs; ++i) {
            const QColor wanted = !read ? Qt::gray : bits[i] ? Qt::red : Qt::black;
            if (colours_[i] != wanted) {
                colours_[i] = wanted;
                if (discs_)
                    update(disc(i));
            }
        }
    }

    bool save(const char *Path) const
    {
        FILE *f = std::fopen(Path, "w");
        if (!f)
            return false;
        for (long long t : ticks_)
            std::fprintf(f, "%lld\n", t);
        return std::fclose(f) == 0;
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!discs_)
            return;
        QPainter p(this);
        p.setPen(QPen(Qt::black, 1));
        for (int i = 0; i < discs; ++i) {
            p.setBrush(colours_[i]);
            p.drawEllipse(disc(i).adjusted(0, 0, -1, -1));
        }
    }

  private:
    // Where the panel draws the disc of input bit i: 14 px across, in two rows of eight.
    static QRect disc(int I)
    {
        return QRect(13 + 17 + 26 * (I % 8), 131 + (I < 8 ? 39 : 78) + 5, 14, 14);
    }

    bool discs_;
    std::array<QColor, discs> colours_;
    std::vector<long long> ticks_;
};

modbus_t *Connect(int Port)
{
    modbus_t *ctx = modbus_new_tcp("127.0.0.1", Port);
    if (!ctx || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "bench-bare-window: no Modbus peer at port %d: %s\n", Port,
                     modbus_strerror(errno));
        std::exit(1);
    }
    return ctx;
}

void AddText(QWidget *Window)
{
    const int id = QFontDatabase::addApplicationFont("/usr/share/wine/fonts/ms_sans_serif.ttf");
    QFont dialog(QFontDatabase::applicationFontFamilies(id).value(0, "Liberation Sans"));
    dialog.setPixelSize(11);
    QFont bold("Liberation Sans");
    bold.setPixelSize(13);
    bold.setBold(true);
    auto *regular = new QLabel("SA / RA", Window);
    regular->setFont(dialog);
    regular->move(13, 11);
    auto *heavy = new QLabel("( DI / DO ) Demo", Window);
    heavy->setFont(bold);
    heavy->move(13 + regular->sizeHint().width() + 4, 11);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const char *ticksPath = nullptr;
    int seconds = 0, port = 0;
    bool text = false, withDiscs = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--text"))
            text = true;
        else if (!std::strcmp(argv[i], "--discs"))
            withDiscs = true;
        else if (!std::strcmp(argv[i], "--ticks") && i + 1 < argc)
            ticksPath = argv[++i];
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--modbus") && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "bench-bare-window: bad argument %s\n", argv[i]);
            return 2;
        }
    }

    Window w(withDiscs);
    if (text)
        AddText(&w);
    modbus_t *ctx = port ? Connect(port) : nullptr;
    w.show();

    QTimer timer;
    if (ticksPath) {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(100);
        QObject::connect(&timer, &QTimer::timeout, &w, [&] { w.tick(ctx); });
        timer.start();
    }
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    const int rc = app.exec();
    if (ctx) {
        modbus_close(ctx);
        modbus_free(ctx);
    }
    if (ticksPath && !w.save(ticksPath)) {
        std::perror(ticksPath);
        return 1;
    }
    return rc;
}
