/* first_paint.so - preloaded into a Qt program under X11 to end it at its first paint.
 *
 * Qt's xcb backing store puts a frame on screen with xcb_shm_put_image (shared memory) or
 * xcb_copy_area (from a pixmap).  The first such request aimed at a window the program has
 * mapped is its first paint: the shim lets it through, waits for the server to have carried it
 * out (a round trip), writes the CLOCK_MONOTONIC time in ns and the process's peak resident
 * size in kB (VmHWM) to $FIRST_PAINT_OUT and ends the process with _exit(0).  The same shim runs
 * under the panel and under the baseline.  The peak is the program's own: the ru_maxrss that its
 * parent reaps keeps the size of the process it was forked from, if that was larger.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

enum { max_windows = 64 };
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static xcb_window_t mapped[max_windows];
static int n_mapped;

static int is_mapped(xcb_drawable_t d)
{
    int found = 0;
    pthread_mutex_lock(&lock);
    for (int i = 0; i < n_mapped && !found; ++i)
        found = mapped[i] == d;
    pthread_mutex_unlock(&lock);
    return found;
}

/* Stores the real function in *fn.  Qt loads libxcb-shm privately through its platform plugin,
 * where RTLD_NEXT cannot see it; ISO C has no cast from void * to a function pointer. */
static void next(const char *lib, const char *name, void *fn)
{
    void *handle = dlopen(lib, RTLD_LAZY);
    void *f = handle ? dlsym(handle, name) : NULL;
    if (!f) {
        fprintf(stderr, "first_paint: no %s\n", name);
        _exit(2);
    }
    memcpy(fn, &f, sizeof f);
}

/* VmHWM of /proc/self/status in kB, or -1. */
static long peak_kb(void)
{
    char text[4096];
    int fd = open("/proc/self/status", O_RDONLY);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return -1;
    text[n] = 0;
    const char *at = strstr(text, "VmHWM:");
    return at ? strtol(at + 6, NULL, 10) : -1;
}

static void painted(xcb_connection_t *c)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const char *out = getenv("FIRST_PAINT_OUT");
    if (out) {
        int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            char line[64];
            int n = snprintf(line, sizeof line, "%lld %ld\n",
                             (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec, peak_kb());
            if (write(fd, line, (size_t)n) != n)
                _exit(3);
            close(fd);
        }
    }
    _exit(0);
}

xcb_void_cookie_t xcb_map_window(xcb_connection_t *c, xcb_window_t window)
{
    static xcb_void_cookie_t (*real)(xcb_connection_t *, xcb_window_t);
    if (!real)
        next("libxcb.so.1", "xcb_map_window", &real);
    pthread_mutex_lock(&lock);
    if (n_mapped < max_windows)
        mapped[n_mapped++] = window;
    pthread_mutex_unlock(&lock);
    return real(c, window);
}

xcb_void_cookie_t xcb_shm_put_image(xcb_connection_t *c, xcb_drawable_t drawable, xcb_gcontext_t gc,
                                    uint16_t total_width, uint16_t total_height, uint16_t src_x,
                                    uint16_t src_y, uint16_t src_width, uint16_t src_height,
                                    int16_t dst_x, int16_t dst_y, uint8_t depth, uint8_t format,
                                    uint8_t send_event, xcb_shm_seg_t shmseg, uint32_t offset)
{
    static xcb_void_cookie_t (*real)(xcb_connection_t *, xcb_drawable_t, xcb_gcontext_t, uint16_t,
                                     uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, int16_t,
                                     int16_t, uint8_t, uint8_t, uint8_t, xcb_shm_seg_t, uint32_t);
    if (!real)
        next("libxcb-shm.so.0", "xcb_shm_put_image", &real);
    xcb_void_cookie_t r = real(c, drawable, gc, total_width, total_height, src_x, src_y, src_width,
                               src_height, dst_x, dst_y, depth, format, send_event, shmseg, offset);
    if (is_mapped(drawable))
        painted(c);
    return r;
}

xcb_void_cookie_t xcb_copy_area(xcb_connection_t *c, xcb_drawable_t src, xcb_drawable_t dst,
                                xcb_gcontext_t gc, int16_t src_x, int16_t src_y, int16_t dst_x,
                                int16_t dst_y, uint16_t width, uint16_t height)
{
    static xcb_void_cookie_t (*real)(xcb_connection_t *, xcb_drawable_t, xcb_drawable_t,
                                     xcb_gcontext_t, int16_t, int16_t, int16_t, int16_t, uint16_t,
                                     uint16_t);
    if (!real)
        next("libxcb.so.1", "xcb_copy_area", &real);
    xcb_void_cookie_t r = real(c, src, dst, gc, src_x, src_y, dst_x, dst_y, width, height);
    if (is_mapped(dst))
        painted(c);
    return r;
}
