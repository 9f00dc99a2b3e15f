/* A C program built against an installed libkesto through pkg-config, as a user's would be: the
 * header must compile as C and the four operations must link and run.  Expects a board table of
 * one simulated board. */
#include <kesto.h>
#include <stdio.h>

static int failed(const char *what, unsigned got, unsigned want)
{
    fprintf(stderr, "%s: got 0x%X, want 0x%X\n", what, got, want);
    return 1;
}

int main(void)
{
    uint16_t total = 0, bits = 0xFFFF;
    uint16_t status = OpenDriver(&total);
    if (status != KESTO_OK)
        return failed(kesto_status_text(status), status, KESTO_OK);
    if (total != 1)
        return failed("number of boards", total, 1);
    status = WriteDigitalOutput(0, 1, 7, 0xA5C3);
    if (status != KESTO_OK)
        return failed("write", status, KESTO_OK);
    status = ReadDigitalInput(0, 1, 15, &bits);
    if (status != KESTO_OK)
        return failed("read", status, KESTO_OK);
    if (bits != 0xA5C3)
        return failed("input channel 15 of port 1", bits, 0xA5C3);
    status = ReadDigitalInput(1, 0, 8, &bits);
    if (status != KESTO_E_BAD_BOARD)
        return failed("read of a board not configured", status, KESTO_E_BAD_BOARD);
    CloseDriver();
    return 0;
}
