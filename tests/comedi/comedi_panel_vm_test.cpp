// The panel itself on a comedi: board, offscreen inside tests/comedi/run-vm's VM: the real window
// and the real library on the kernel's comedi_parport driver.  The ticked boxes must reach the
// port's data lines, and the indicators must show its status lines.
#include "indicators.h"
#include "panel/Unit1.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/io.h>
#include <unistd.h>

namespace
{

unsigned iobase()
{
    const char *base = getenv("KESTO_COMEDI_IOBASE");
    if (!base)
        throw std::runtime_error("KESTO_COMEDI_IOBASE is not set: run this under run-vm");
    return unsigned(std::strtoul(base, nullptr, 16));
}

TEST(ComediPanel, TicksReachTheDataLinesAndTheStatusLinesLightTheIndicators)
{
    ASSERT_EQ(ioperm(iobase(), 3, 1), 0) << strerror(errno);
    // The offscreen platform plugin is where run-vm put the tools it was given.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_QPA_PLATFORM_PLUGIN_PATH", "/usr/local/bin", 1);
    char runtime[] = "/tmp/kesto-runtime-XXXXXX"; // private, 0700
    ASSERT_NE(mkdtemp(runtime), nullptr);
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    const char *config = "/tmp/kesto-comedi-panel.conf";
    std::ofstream(config) << "comedi:/dev/comedi0?out=0&in=1\n";
    setenv("KESTO_CONFIG", config, 1);

    Application->Initialize();
    Application->CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    Form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    ASSERT_EQ(Form1->eTotal->Text(), "1") << "the driver did not open on the comedi: board";

    QTest::mouseClick(Form1->Button1, Qt::LeftButton, {}, Form1->Button1->rect().center());
    ASSERT_EQ(Form1->Button1->Caption(), "Stop");
    for (TCheckBox *box : {Form1->CheckBox1, Form1->CheckBox3, Form1->CheckBox8})
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    EXPECT_EQ(inb(iobase()), 0x85) << "boxes 0, 2 and 7 ticked";

    // The printer QEMU plays is idle: ERROR, ONLINE, ACK and BUSY high, PAPER low.
    EXPECT_TRUE(QTest::qWaitFor([] { return indicatorColours() == coloursFor(0x1B); }, 2000));
    EXPECT_EQ(indicatorColours(), coloursFor(0x1B));

    QTest::mouseClick(Form1->CheckBox3, Qt::LeftButton, {}, Form1->CheckBox3->rect().center());
    EXPECT_EQ(inb(iobase()), 0x81) << "box 2 unticked";
    delete Form1;
    Form1 = nullptr;
}

} // namespace
