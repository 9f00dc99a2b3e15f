// The cost of one Timer1Timer: the real panel, offscreen, on the recording fake driver (no I/O),
// so what is timed is the handler itself: one read, 16 lookups by name, 16 colour settings.
// Prints the median time of one tick over batches of ticks, for inputs that never change and
// for all 16 inputs toggling each tick, each alone and with the event processing after it (which
// paints a change), and how many indicator repaints an unchanged tick causes.
//
// usage: bench-tick [BATCHES [TICKS]]   (run with QT_QPA_PLATFORM=offscreen)
#include "fake_driver.h"
#include "panel/Unit1.h"

#include <QApplication>
#include <QEvent>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

class PaintCounter : public QObject
{
  public:
    long paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// The time of one tick in ns, over a batch of `ticks` handler calls, each followed by the event
// processing when `paint` is set.  The fake's call log is emptied after the batch so that its
// growth is not timed.
double batchNs(int ticks, bool toggle, bool paint)
{
    const auto t0 = Clock::now();
    for (int i = 0; i < ticks; ++i) {
        if (toggle)
            Driver.inputWord = uint16_t(~Driver.inputWord);
        Form1->Timer1Timer(Form1->Timer1);
        if (paint)
            QCoreApplication::processEvents();
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / ticks;
    Driver.calls.clear();
    Driver.wordsOnEntry.clear();
    QCoreApplication::processEvents();
    return ns;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int batches = argc > 1 ? std::atoi(argv[1]) : 200;
    const int ticks = argc > 2 ? std::atoi(argv[2]) : 200;

    Application->Initialize();
    Application->CreateForm(Form1);
    Form1->show();
    if (!QTest::qWaitForWindowExposed(Form1)) {
        std::fprintf(stderr, "bench-tick: the form was never exposed\n");
        return 1;
    }

    PaintCounter counter;
    for (int i = 0; i < 16; ++i) {
        auto *shape = dynamic_cast<QWidget *>(Form1->FindComponent("spIn" + IntToHex(i, 2)));
        if (!shape) {
            std::fprintf(stderr, "bench-tick: no indicator %d\n", i);
            return 1;
        }
        shape->installEventFilter(&counter);
    }

    // The four kinds of batch take turns, so that a machine that speeds up or slows down
    // meanwhile shifts all four alike.
    std::vector<double> steady, steadyEvents, toggled, toggledEvents;
    long steadyPaints = 0;
    for (int b = 0; b < batches; ++b) {
        Driver.inputWord = 0;
        Form1->Timer1Timer(Form1->Timer1); // the indicators take the steady colour
        QCoreApplication::processEvents();
        steady.push_back(batchNs(ticks, false, false));
        const long before = counter.paints;
        steadyEvents.push_back(batchNs(ticks, false, true));
        steadyPaints += counter.paints - before;
        toggled.push_back(batchNs(ticks, true, false));
        toggledEvents.push_back(batchNs(ticks / 10 + 1, true, true));
    }

    std::printf("steady_ns %.0f\nsteady_events_ns %.0f\nsteady_paints_per_tick %.3f\n"
                "toggle_ns %.0f\ntoggle_events_ns %.0f\n",
                median(steady), median(steadyEvents), double(steadyPaints) / (batches * ticks),
                median(toggled), median(toggledEvents));
    return 0;
}
