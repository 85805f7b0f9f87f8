// A simulated V4L2 webcam, loaded with LD_PRELOAD: /dev/video0 appears in the listing of /dev, its path
// calls are redirected to /dev/null, and the V4L2 ioctls, mmap and read() on that descriptor are
// answered here. Frames come from a file, paced to the frame rate and looping. Configured by:
//
//   TESSARY_WEBCAM_FILE    frames: raw frames of the device format back to back, or concatenated JPEG
//                          files for MJPG; with TESSARY_WEBCAM_SOURCE, grey frames of that size instead
//   TESSARY_WEBCAM_FORMAT  YUYV (default), UYVY, NV12, YU12, RGB3, BGR3, GREY or MJPG
//   TESSARY_WEBCAM_SIZE    WxH of the device, default 640x480
//   TESSARY_WEBCAM_SIZES   with TESSARY_WEBCAM_SOURCE: all the sizes offered, "WxH,WxH,..."; the
//                          device takes the one nearest to what is asked
//   TESSARY_WEBCAM_MODES   several modes instead of one format, size and rate: "FMT WxH@FPS FILE;..." (FILE
//                          optional, the frames of that mode as TESSARY_WEBCAM_FILE; without one a raw mode
//                          serves mid-grey frames). The device lists them in this order, takes the mode of
//                          the format and size asked for and, of those, the rate asked for
//   TESSARY_WEBCAM_REPORT  a file that receives "WxH" of each stream started ("FMT WxH@FPS" with MODES)
//   TESSARY_WEBCAM_FPS     frames per second, default 30
//   TESSARY_WEBCAM_SOURCE  WxH of grey source frames, drawn centred on a white device frame,
//                          TESSARY_WEBCAM_SCALE (default 1) times enlarged; not for MJPG
//   TESSARY_WEBCAM_REPEAT  each file frame is served this many times in a row, default 1
//   TESSARY_WEBCAM_IO      "read" offers read() only; otherwise MMAP streaming and read()
//   TESSARY_WEBCAM_FAIL    "read:N" makes capture fail once with EIO after N frames; "gone:N[:MS]"
//                          makes the device vanish (ENODEV, no longer listed or opened) after N
//                          frames, for MS milliseconds or for good; "stall:N" stops the frames after
//                          N without an error, or for MS milliseconds with "stall:N:MS"; "absent"
//                          lists no device at all
//   TESSARY_WEBCAM_NAME    the card name, default "Tessary Webcam"
//
// The frame file is mapped again when it changes (looked at whenever the frames loop), so a test can
// change what the camera sees by renaming a new file over it.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/version.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define DEVICE_PATH "/dev/video0"
#define DEVICE_ENTRY "video0"
#define MAX_BUFFERS 32
#define MAX_HANDLES 16
#define MAX_DIRS 16
#define MAX_SIZES 8
#define MAX_MODES 16

typedef unsigned char byte;

// ---------------------------------------------------------------------------------------------
// Configuration

static struct
{
    uint32_t fourcc;
    unsigned width, height, fps;
    unsigned src_width, src_height, scale, repeat;
    int read_only;
    int fail_gone; // 0: read error, 1: device gone
    int fail_stall; // frames stop coming, without an error
    int absent; // no device at all
    long fail_after; // frames; -1: never
    long gone_ms; // -1: for good
    char name[32];
    char path[4096];
    char report[4096];
    unsigned sizes[MAX_SIZES][2];
    unsigned size_count;
    uint32_t bytes_per_line; // of the format set: the application may ask for longer rows
    uint32_t size_image;
    uint32_t tight_line; // the rows without padding: the layout of the frame file and of the drawn frames
    uint32_t tight_size;
    long stall_ms; // -1: for good
    struct
    {
        uint32_t fourcc;
        unsigned width, height, fps;
        char path[1024];
    } modes[MAX_MODES];
    unsigned mode_count;
    int mode; // the mode in use, with modes
} cfg;

static pthread_once_t cfg_once = PTHREAD_ONCE_INIT;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static uint32_t fourcc_of(const char* s)
{
    return v4l2_fourcc(s[0], s[1], s[2], s[3]);
}

static void parse_size(const char* s, unsigned* w, unsigned* h)
{
    unsigned a = 0, b = 0;
    if (s && sscanf(s, "%ux%u", &a, &b) == 2 && a > 0 && b > 0 && a <= 8192 && b <= 8192) {
        *w = a;
        *h = b;
    }
}

// The frame layout of the current size, rows without padding.
static void set_size(uint32_t w, uint32_t h)
{
    cfg.width = w;
    cfg.height = h;
    const uint32_t chroma = 2 * ((w + 1) / 2) * ((h + 1) / 2);
    switch (cfg.fourcc) {
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_YUYV:
        // Whole groups of two pixels: an odd width pads each row.
        cfg.bytes_per_line = 4 * ((w + 1) / 2);
        cfg.size_image = cfg.bytes_per_line * h;
        break;
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_YUV420:
        cfg.bytes_per_line = w;
        cfg.size_image = w * h + chroma;
        break;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
        cfg.bytes_per_line = 3 * w;
        cfg.size_image = 3 * w * h;
        break;
    case V4L2_PIX_FMT_GREY:
        cfg.bytes_per_line = w;
        cfg.size_image = w * h;
        break;
    case V4L2_PIX_FMT_MJPEG:
    default:
        cfg.fourcc = V4L2_PIX_FMT_MJPEG;
        cfg.bytes_per_line = 0;
        cfg.size_image = 2 * w * h + 4096;
        break;
    }
    cfg.tight_line = cfg.bytes_per_line;
    cfg.tight_size = cfg.size_image;
}

// As a driver does with S_FMT and TRY_FMT: a longer row the application asks for (GStreamer asks for rows
// of whole 4-byte words) is granted, and the image size follows from it; a shorter one or none gives the
// rows without padding. The chroma rows of the planar formats follow the luma row: as long for NV12, half
// as long for YU12.
static void set_line(uint32_t asked)
{
    const uint32_t w = cfg.width, h = cfg.height, chroma_rows = (h + 1) / 2;
    if (cfg.fourcc == V4L2_PIX_FMT_MJPEG || asked <= cfg.tight_line || asked > 4 * cfg.tight_line + 64)
        return;
    switch (cfg.fourcc) {
    case V4L2_PIX_FMT_NV12:
        if (asked < 2 * ((w + 1) / 2))
            return;
        cfg.size_image = asked * (h + chroma_rows);
        break;
    case V4L2_PIX_FMT_YUV420:
        asked += asked % 2;
        if (asked / 2 < (w + 1) / 2)
            return;
        cfg.size_image = asked * (h + chroma_rows);
        break;
    default:
        cfg.size_image = asked * h;
        break;
    }
    cfg.bytes_per_line = asked;
}

// With TESSARY_WEBCAM_MODES: the device switches to mode i (its format, size, rate and frames).
static void use_mode(unsigned i)
{
    cfg.mode = (int)i;
    cfg.fourcc = cfg.modes[i].fourcc;
    cfg.fps = cfg.modes[i].fps;
    snprintf(cfg.path, sizeof cfg.path, "%s", cfg.modes[i].path);
    set_size(cfg.modes[i].width, cfg.modes[i].height);
    cfg.size_count = 1;
    cfg.sizes[0][0] = cfg.width;
    cfg.sizes[0][1] = cfg.height;
}

// The mode of this format nearest to the size (and then to the rate) asked for; -1 when the format has none.
static int find_mode(uint32_t fourcc, uint32_t w, uint32_t h, unsigned fps)
{
    int best = -1;
    long best_diff = -1;
    for (unsigned i = 0; i < cfg.mode_count; ++i) {
        if (cfg.modes[i].fourcc != fourcc)
            continue;
        const long diff = (labs((long)cfg.modes[i].width - (long)w) + labs((long)cfg.modes[i].height - (long)h)) * 1000
            + (fps ? labs((long)cfg.modes[i].fps - (long)fps) : 0);
        if (best < 0 || diff < best_diff) {
            best = (int)i;
            best_diff = diff;
        }
    }
    return best;
}

static void load_config(void)
{
    const char* s;
    cfg.fourcc = V4L2_PIX_FMT_YUYV;
    s = getenv("TESSARY_WEBCAM_FORMAT");
    if (s && strlen(s) == 4)
        cfg.fourcc = fourcc_of(s);
    cfg.width = 640;
    cfg.height = 480;
    parse_size(getenv("TESSARY_WEBCAM_SIZE"), &cfg.width, &cfg.height);
    cfg.fps = 30;
    s = getenv("TESSARY_WEBCAM_FPS");
    if (s && atoi(s) > 0)
        cfg.fps = (unsigned)atoi(s);
    parse_size(getenv("TESSARY_WEBCAM_SOURCE"), &cfg.src_width, &cfg.src_height);
    cfg.scale = 1;
    s = getenv("TESSARY_WEBCAM_SCALE");
    if (s && atoi(s) > 0)
        cfg.scale = (unsigned)atoi(s);
    cfg.repeat = 1;
    s = getenv("TESSARY_WEBCAM_REPEAT");
    if (s && atoi(s) > 0)
        cfg.repeat = (unsigned)atoi(s);
    s = getenv("TESSARY_WEBCAM_IO");
    cfg.read_only = s && strcmp(s, "read") == 0;
    cfg.fail_after = -1;
    cfg.gone_ms = -1;
    cfg.stall_ms = -1;
    s = getenv("TESSARY_WEBCAM_FAIL");
    if (s) {
        long n = -1, ms = -1;
        if (sscanf(s, "read:%ld", &n) == 1) {
            cfg.fail_after = n;
        } else if (sscanf(s, "stall:%ld:%ld", &n, &ms) >= 1) {
            cfg.fail_stall = 1;
            cfg.fail_after = n;
            cfg.stall_ms = ms;
        } else if (strcmp(s, "absent") == 0) {
            cfg.absent = 1;
        } else if (sscanf(s, "gone:%ld:%ld", &n, &ms) >= 1) {
            cfg.fail_gone = 1;
            cfg.fail_after = n;
            cfg.gone_ms = ms;
        }
    }
    s = getenv("TESSARY_WEBCAM_NAME");
    snprintf(cfg.name, sizeof cfg.name, "%s", s ? s : "Tessary Webcam");
    s = getenv("TESSARY_WEBCAM_FILE");
    snprintf(cfg.path, sizeof cfg.path, "%s", s ? s : "");

    set_size(cfg.width, cfg.height);
    cfg.size_count = 1;
    cfg.sizes[0][0] = cfg.width;
    cfg.sizes[0][1] = cfg.height;
    s = getenv("TESSARY_WEBCAM_SIZES");
    if (s && cfg.src_width && cfg.fourcc != V4L2_PIX_FMT_MJPEG) {
        cfg.size_count = 0;
        for (const char* at = s; at && *at && cfg.size_count < MAX_SIZES;
             at = strchr(at, ',') ? strchr(at, ',') + 1 : NULL) {
            unsigned w = 0, h = 0;
            parse_size(at, &w, &h);
            if (w && h) {
                cfg.sizes[cfg.size_count][0] = w;
                cfg.sizes[cfg.size_count][1] = h;
                ++cfg.size_count;
            }
        }
        if (!cfg.size_count) {
            cfg.size_count = 1;
            cfg.sizes[0][0] = cfg.width;
            cfg.sizes[0][1] = cfg.height;
        }
    }
    s = getenv("TESSARY_WEBCAM_REPORT");
    snprintf(cfg.report, sizeof cfg.report, "%s", s ? s : "");
    s = getenv("TESSARY_WEBCAM_MODES");
    for (const char* at = s; at && *at && cfg.mode_count < MAX_MODES;
         at = strchr(at, ';') ? strchr(at, ';') + 1 : NULL) {
        char format[5] = {0};
        unsigned w = 0, h = 0, fps = 0;
        int used = 0;
        if (sscanf(at, " %4s %ux%u@%u%n", format, &w, &h, &fps, &used) != 4 || !w || !h || !fps || w > 8192 || h > 8192)
            continue;
        const unsigned i = cfg.mode_count++;
        cfg.modes[i].fourcc = fourcc_of(format);
        cfg.modes[i].width = w;
        cfg.modes[i].height = h;
        cfg.modes[i].fps = fps;
        const char* file = at + used;
        while (*file == ' ')
            ++file;
        const char* end = strchr(file, ';');
        const size_t len = end ? (size_t)(end - file) : strlen(file);
        snprintf(cfg.modes[i].path, sizeof cfg.modes[i].path, "%.*s", (int)len, file);
    }
    if (cfg.mode_count)
        use_mode(0);
}

static void config(void)
{
    pthread_once(&cfg_once, load_config);
}

// The settings as one string, to notice that a test changed them.
static void settings_signature(char* out, size_t size)
{
    static const char* const names[]
        = {"TESSARY_WEBCAM_FILE",   "TESSARY_WEBCAM_FORMAT", "TESSARY_WEBCAM_SIZE",   "TESSARY_WEBCAM_FPS",
           "TESSARY_WEBCAM_SOURCE", "TESSARY_WEBCAM_SCALE",  "TESSARY_WEBCAM_REPEAT", "TESSARY_WEBCAM_IO",
           "TESSARY_WEBCAM_FAIL",   "TESSARY_WEBCAM_NAME",   "TESSARY_WEBCAM_SIZES",  "TESSARY_WEBCAM_REPORT",
           "TESSARY_WEBCAM_MODES"};
    size_t at = 0;
    out[0] = 0;
    for (size_t i = 0; i < sizeof names / sizeof names[0] && at < size; ++i) {
        const char* v = getenv(names[i]);
        const int n = snprintf(out + at, size - at, "%s\n", v ? v : "");
        at += n > 0 ? (size_t)n : 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Real functions

#define REAL(name) real_##name
#define DECLARE_REAL(ret, name, ...)                                                                                   \
    static ret (*real_##name)(__VA_ARGS__);                                                                            \
    static void resolve_##name(void)                                                                                   \
    {                                                                                                                  \
        if (!real_##name)                                                                                              \
            *(void**)&real_##name = dlsym(RTLD_NEXT, #name);                                                           \
    }

DECLARE_REAL(int, open, const char*, int, ...)
DECLARE_REAL(int, open64, const char*, int, ...)
DECLARE_REAL(int, openat, int, const char*, int, ...)
DECLARE_REAL(int, openat64, int, const char*, int, ...)
DECLARE_REAL(int, close, int)
DECLARE_REAL(int, dup, int)
DECLARE_REAL(int, fcntl, int, int, ...)
DECLARE_REAL(int, ioctl, int, unsigned long, ...)
DECLARE_REAL(void*, mmap, void*, size_t, int, int, int, off_t)
DECLARE_REAL(ssize_t, read, int, void*, size_t)
DECLARE_REAL(int, stat, const char*, struct stat*)
DECLARE_REAL(int, stat64, const char*, struct stat64*)
DECLARE_REAL(int, lstat, const char*, struct stat*)
DECLARE_REAL(int, lstat64, const char*, struct stat64*)
DECLARE_REAL(int, fstatat, int, const char*, struct stat*, int)
DECLARE_REAL(int, fstatat64, int, const char*, struct stat64*, int)
DECLARE_REAL(int, statx, int, const char*, int, unsigned, struct statx*)
DECLARE_REAL(int, access, const char*, int)
DECLARE_REAL(int, faccessat, int, const char*, int, int)
DECLARE_REAL(int, poll, struct pollfd*, nfds_t, int)
DECLARE_REAL(int, ppoll, struct pollfd*, nfds_t, const struct timespec*, const sigset_t*)
DECLARE_REAL(DIR*, opendir, const char*)
DECLARE_REAL(int, closedir, DIR*)
DECLARE_REAL(struct dirent*, readdir, DIR*)
DECLARE_REAL(struct dirent64*, readdir64, DIR*)

// ---------------------------------------------------------------------------------------------
// Frames

struct frame_ref
{
    size_t offset, size;
};

static struct
{
    const byte* data;
    size_t size;
    struct frame_ref* frames;
    size_t count;
    struct stat st;
    byte* canvas; // grey device frame composed from a source frame
    byte* tight; // a frame without row padding, before its rows are spread to the rows asked for
    size_t tight_cap;
} store;

static long served; // frames served since the library was loaded
static int fail_fired;
static int stall_began;
static int stall_over;
static struct timespec gone_since;
static int gone;
static unsigned settings_generation; // bumped when a test changes the settings

static int same_file(const struct stat* a, const struct stat* b)
{
    return a->st_ino == b->st_ino && a->st_dev == b->st_dev && a->st_size == b->st_size
        && a->st_mtim.tv_sec == b->st_mtim.tv_sec && a->st_mtim.tv_nsec == b->st_mtim.tv_nsec;
}

// JPEG files back to back: walk the marker segments up to the scan, then find the end marker
// (0xFF bytes inside the scan are stuffed or restart markers).
static void index_jpegs(void)
{
    size_t at = 0, cap = 0;
    while (at + 4 <= store.size) {
        const byte* d = store.data;
        if (d[at] != 0xFF || d[at + 1] != 0xD8)
            break;
        size_t p = at + 2;
        int ok = 0;
        while (p + 4 <= store.size && d[p] == 0xFF) {
            const byte marker = d[p + 1];
            const size_t len = ((size_t)d[p + 2] << 8) | d[p + 3];
            p += 2 + len;
            if (marker == 0xDA) {
                while (p + 1 < store.size && !(d[p] == 0xFF && d[p + 1] == 0xD9))
                    ++p;
                p += 2;
                ok = p <= store.size;
                break;
            }
        }
        if (!ok)
            break;
        if (store.count == cap) {
            cap = cap ? cap * 2 : 64;
            store.frames = realloc(store.frames, cap * sizeof *store.frames);
        }
        store.frames[store.count].offset = at;
        store.frames[store.count].size = p - at;
        ++store.count;
        at = p;
    }
}

static void unload_frames(void)
{
    if (store.data)
        munmap((void*)store.data, store.size);
    free(store.frames);
    free(store.canvas);
    store.canvas = NULL;
    store.data = NULL;
    store.size = 0;
    store.frames = NULL;
    store.count = 0;
}

// Maps the frame file unless it is the one already mapped.
static void load_frames(void)
{
    resolve_stat();
    resolve_open();
    resolve_close();
    resolve_mmap();
    struct stat st;
    if (!cfg.path[0] || REAL(stat)(cfg.path, &st) != 0)
        return;
    if (store.data && same_file(&st, &store.st))
        return;
    unload_frames();
    const int fd = REAL(open)(cfg.path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (st.st_size > 0) {
        void* p = REAL(mmap)(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            store.data = p;
            store.size = (size_t)st.st_size;
        }
    }
    REAL(close)(fd);
    store.st = st;
    if (!store.data)
        return;
    if (cfg.fourcc == V4L2_PIX_FMT_MJPEG) {
        index_jpegs();
        return;
    }
    const size_t frame = cfg.src_width ? (size_t)cfg.src_width * cfg.src_height : cfg.tight_size;
    store.count = store.size / frame;
    store.frames = calloc(store.count ? store.count : 1, sizeof *store.frames);
    for (size_t i = 0; i < store.count; ++i) {
        store.frames[i].offset = i * frame;
        store.frames[i].size = frame;
    }
}

static void compose(const byte* src)
{
    const unsigned w = cfg.width, h = cfg.height, s = cfg.scale;
    if (!store.canvas)
        store.canvas = malloc((size_t)w * h);
    memset(store.canvas, 255, (size_t)w * h);
    const long ow = (long)cfg.src_width * s, oh = (long)cfg.src_height * s;
    const long x0 = ((long)w - ow) / 2, y0 = ((long)h - oh) / 2;
    for (long y = 0; y < oh; ++y) {
        const long dy = y0 + y;
        if (dy < 0 || dy >= (long)h)
            continue;
        const byte* row = src + (size_t)(y / s) * cfg.src_width;
        byte* out = store.canvas + (size_t)dy * w;
        for (long x = 0; x < ow; ++x) {
            const long dx = x0 + x;
            if (dx >= 0 && dx < (long)w)
                out[dx] = row[x / s];
        }
    }
}

// The grey canvas in the device format.
static size_t from_grey(byte* dst, size_t cap)
{
    const unsigned w = cfg.width, h = cfg.height;
    const byte* g = store.canvas;
    const size_t need = cfg.tight_size;
    if (cap < need)
        return 0;
    switch (cfg.fourcc) {
    case V4L2_PIX_FMT_GREY:
        memcpy(dst, g, (size_t)w * h);
        break;
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY: {
        const int yuyv = cfg.fourcc == V4L2_PIX_FMT_YUYV;
        for (size_t i = 0; i < (size_t)w * h; ++i) {
            dst[2 * i + (yuyv ? 0 : 1)] = g[i];
            dst[2 * i + (yuyv ? 1 : 0)] = 128;
        }
        break;
    }
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_YUV420:
        memcpy(dst, g, (size_t)w * h);
        memset(dst + (size_t)w * h, 128, need - (size_t)w * h);
        break;
    default: // RGB3, BGR3
        for (size_t i = 0; i < (size_t)w * h; ++i)
            dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = g[i];
        break;
    }
    return need;
}

// Writes frame number `n` of the stream into dst without row padding; the bytes written.
static size_t fill_tight(long n, byte* dst, size_t cap)
{
    if (cfg.mode_count && !cfg.path[0]) {
        // A mode without frames of its own: mid-grey.
        if (cfg.fourcc == V4L2_PIX_FMT_MJPEG)
            return 0;
        if (!store.canvas)
            store.canvas = malloc((size_t)cfg.width * cfg.height);
        memset(store.canvas, 128, (size_t)cfg.width * cfg.height);
        return from_grey(dst, cap);
    }
    if (n == 0 || !store.data)
        load_frames();
    if (!store.count)
        return 0;
    size_t index = (size_t)(n / cfg.repeat) % store.count;
    if (index == 0 && n % cfg.repeat == 0 && n > 0) {
        load_frames(); // the file may have been replaced
        if (!store.count)
            return 0;
    }
    const struct frame_ref* f = &store.frames[index];
    const byte* src = store.data + f->offset;
    if (cfg.fourcc != V4L2_PIX_FMT_MJPEG && cfg.src_width) {
        compose(src);
        return from_grey(dst, cap);
    }
    const size_t size = f->size < cap ? f->size : cap;
    memcpy(dst, src, size);
    return size;
}

// Copies `rows` rows of `len` bytes from src, one after another, to rows `line` bytes apart in dst, the
// padding zero; the bytes written.
static size_t spread(byte* dst, const byte* src, uint32_t rows, uint32_t len, uint32_t line)
{
    for (uint32_t y = 0; y < rows; ++y) {
        memcpy(dst + (size_t)y * line, src + (size_t)y * len, len);
        memset(dst + (size_t)y * line + len, 0, line - len);
    }
    return (size_t)rows * line;
}

// Writes frame number `n` of the stream into dst in the layout of the format set; the bytes written.
// Called with the lock held.
static size_t fill_frame(long n, byte* dst, size_t cap)
{
    if (cfg.fourcc == V4L2_PIX_FMT_MJPEG || cfg.bytes_per_line == cfg.tight_line)
        return fill_tight(n, dst, cap);
    if (cap < cfg.size_image)
        return 0;
    if (store.tight_cap < cfg.tight_size) {
        free(store.tight);
        store.tight = malloc(cfg.tight_size);
        store.tight_cap = store.tight ? cfg.tight_size : 0;
        if (!store.tight)
            return 0;
    }
    if (fill_tight(n, store.tight, cfg.tight_size) != cfg.tight_size)
        return 0;
    const uint32_t w = cfg.width, h = cfg.height, line = cfg.bytes_per_line, chroma_rows = (h + 1) / 2;
    const byte* src = store.tight;
    size_t at = spread(dst, src, h, cfg.tight_line, line);
    src += (size_t)h * cfg.tight_line;
    if (cfg.fourcc == V4L2_PIX_FMT_NV12) {
        at += spread(dst + at, src, chroma_rows, 2 * ((w + 1) / 2), line);
    } else if (cfg.fourcc == V4L2_PIX_FMT_YUV420) {
        const uint32_t len = (w + 1) / 2;
        at += spread(dst + at, src, chroma_rows, len, line / 2);
        at += spread(dst + at, src + (size_t)chroma_rows * len, chroma_rows, len, line / 2);
    }
    return at;
}

// ---------------------------------------------------------------------------------------------
// Device handles

struct handle
{
    int fd; // 0: free slot (descriptor 0 is never ours); the descriptor that opened the device
    int refs; // descriptors sharing this open device (dup)
    int memfd;
    unsigned buffers;
    size_t stride;
    int fifo[MAX_BUFFERS];
    unsigned head, len;
    int queued[MAX_BUFFERS];
    uint32_t used[MAX_BUFFERS];
    uint32_t sequence[MAX_BUFFERS];
    struct timeval stamp[MAX_BUFFERS];
    int streaming;
    int reading; // read() has started a stream
    struct timespec start;
    long frame; // next frame of this stream
    int priority;
    unsigned generation; // the settings it was opened under
};

static struct handle handles[MAX_HANDLES];

struct control
{
    uint32_t id;
    const char* name;
    int32_t value;
};

static struct control controls[] = {
    {V4L2_CID_BRIGHTNESS, "Brightness", 128},
    {V4L2_CID_CONTRAST, "Contrast", 128},
    {V4L2_CID_SATURATION, "Saturation", 128},
    {V4L2_CID_HUE, "Hue", 128},
};
#define CONTROL_COUNT (sizeof controls / sizeof controls[0])

// Descriptors of the device, duplicates included, and the open device each one refers to.
static struct
{
    int fd;
    struct handle* handle;
} fds[4 * MAX_HANDLES];

static struct handle* find_handle(int fd)
{
    if (fd <= 0)
        return NULL;
    for (size_t i = 0; i < sizeof fds / sizeof fds[0]; ++i) {
        if (fds[i].fd == fd)
            return fds[i].handle;
    }
    return NULL;
}

static int add_fd(int fd, struct handle* h)
{
    for (size_t i = 0; i < sizeof fds / sizeof fds[0]; ++i) {
        if (fds[i].fd == 0) {
            fds[i].fd = fd;
            fds[i].handle = h;
            ++h->refs;
            return 1;
        }
    }
    return 0;
}

static int64_t nanos(const struct timespec* t)
{
    return (int64_t)t->tv_sec * 1000000000 + t->tv_nsec;
}

static int64_t now_nanos(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return nanos(&t);
}

// Called with the lock held.
static int is_gone(void)
{
    if (cfg.absent)
        return 1;
    if (!gone)
        return 0;
    if (cfg.gone_ms >= 0 && now_nanos() - nanos(&gone_since) >= (int64_t)cfg.gone_ms * 1000000) {
        gone = 0;
        return 0;
    }
    return 1;
}

// A process that changes the settings gets a new device (tests change them between cameras).
// Called with the lock held.
static void follow_settings(void)
{
    static char current[8192];
    char now[8192];
    settings_signature(now, sizeof now);
    if (strcmp(now, current) == 0)
        return;
    memcpy(current, now, sizeof now);
    memset(&cfg, 0, sizeof cfg);
    load_config();
    unload_frames();
    served = 0;
    fail_fired = 0;
    stall_began = 0;
    stall_over = 0;
    gone = 0;
    ++settings_generation;
}

static int is_device_path(const char* path)
{
    return path && strcmp(path, DEVICE_PATH) == 0;
}

static int device_visible(void)
{
    config();
    pthread_mutex_lock(&lock);
    follow_settings();
    const int visible = !is_gone();
    pthread_mutex_unlock(&lock);
    return visible;
}

static int open_device(int flags)
{
    config();
    resolve_open();
    if (!device_visible()) {
        errno = ENOENT;
        return -1;
    }
    const int fd = REAL(open)("/dev/null", flags & (O_ACCMODE | O_NONBLOCK | O_CLOEXEC));
    if (fd < 0)
        return fd;
    pthread_mutex_lock(&lock);
    for (int i = 0; i < MAX_HANDLES; ++i) {
        if (handles[i].fd == 0) {
            memset(&handles[i], 0, sizeof handles[i]);
            handles[i].fd = fd;
            handles[i].memfd = -1;
            handles[i].generation = settings_generation;
            if (!add_fd(fd, &handles[i]))
                break;
            pthread_mutex_unlock(&lock);
            return fd;
        }
    }
    pthread_mutex_unlock(&lock);
    REAL(close)(fd);
    errno = EMFILE;
    return -1;
}

static void free_buffers(struct handle* h)
{
    resolve_close();
    if (h->memfd >= 0)
        REAL(close)(h->memfd);
    h->memfd = -1;
    h->buffers = 0;
    h->len = 0;
    h->head = 0;
    memset(h->queued, 0, sizeof h->queued);
}

// When the stream's next frame is due.
static void wait_for_frame(struct handle* h, int64_t* due_out)
{
    const int64_t period = 1000000000 / cfg.fps;
    const int64_t start = nanos(&h->start);
    int64_t due = start + h->frame * period;
    const int64_t now = now_nanos();
    // A driver fills the buffers queued to it on time while the consumer is busy; frames are lost only
    // when it is later than the queued buffers cover. Then no burst of stale frames: the stream moves on.
    const int64_t covered = period * (h->len > 1 ? (int64_t)h->len : 1);
    if (now > due + covered) {
        h->frame = (now - start) / period;
        due = start + h->frame * period;
    }
    *due_out = due;
}

static void sleep_until(int64_t due)
{
    struct timespec t = {(time_t)(due / 1000000000), (long)(due % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL) == EINTR) { }
}

static void report_size(void)
{
    if (!cfg.report[0])
        return;
    // Not through stdio: its close would come back here while the lock is held.
    char line[64];
    const int n = cfg.mode_count
        ? snprintf(line, sizeof line, "%.4s %ux%u@%u\n", (const char*)&cfg.fourcc, cfg.width, cfg.height, cfg.fps)
        : snprintf(line, sizeof line, "%ux%u\n", cfg.width, cfg.height);
    resolve_open();
    resolve_close();
    const int fd = REAL(open)(cfg.report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, line, (size_t)n) != n)
            perror("tessary webcam report");
        REAL(close)(fd);
    }
}

// Milliseconds the stall still lasts: 0 when frames flow, -1 for good. Lock held.
static long stall_left_ms(void)
{
    static struct timespec since;
    if (!cfg.fail_stall || stall_over || served < cfg.fail_after)
        return 0;
    if (cfg.stall_ms < 0)
        return -1;
    if (!stall_began) {
        stall_began = 1;
        clock_gettime(CLOCK_MONOTONIC, &since);
    }
    const long left = cfg.stall_ms - (long)((now_nanos() - nanos(&since)) / 1000000);
    if (left > 0)
        return left;
    stall_over = 1; // frames flow again
    return 0;
}

// Counts a frame served and fires the configured failure. Returns an errno, or 0. Lock held.
// A camera still closing from before a settings change neither counts nor fails: the failure
// belongs to the camera the test opens next.
static int serve_count(const struct handle* h)
{
    if (is_gone())
        return ENODEV;
    if (h->generation != settings_generation)
        return 0;
    if (stall_left_ms() != 0)
        return EAGAIN;
    if (!fail_fired && !cfg.fail_stall && cfg.fail_after >= 0 && served >= cfg.fail_after) {
        fail_fired = 1;
        if (cfg.fail_gone) {
            gone = 1;
            clock_gettime(CLOCK_MONOTONIC, &gone_since);
            return ENODEV;
        }
        return EIO;
    }
    ++served;
    return 0;
}

// The offered size nearest to the one asked for (by the difference of the sides).
static int nearest_size(uint32_t w, uint32_t h)
{
    int best = 0;
    long best_diff = -1;
    for (unsigned i = 0; i < cfg.size_count; ++i) {
        const long diff = labs((long)cfg.sizes[i][0] - (long)w) + labs((long)cfg.sizes[i][1] - (long)h);
        if (best_diff < 0 || diff < best_diff) {
            best = (int)i;
            best_diff = diff;
        }
    }
    return best;
}

static void fill_format(struct v4l2_pix_format* pix)
{
    memset(pix, 0, sizeof *pix);
    pix->width = cfg.width;
    pix->height = cfg.height;
    pix->pixelformat = cfg.fourcc;
    pix->field = V4L2_FIELD_NONE;
    pix->bytesperline = cfg.bytes_per_line;
    pix->sizeimage = cfg.size_image;
    pix->colorspace = cfg.fourcc == V4L2_PIX_FMT_MJPEG ? V4L2_COLORSPACE_JPEG : V4L2_COLORSPACE_SRGB;
}

static void describe_buffer(struct handle* h, unsigned i, struct v4l2_buffer* b)
{
    const uint32_t type = b->type;
    memset(b, 0, sizeof *b);
    b->type = type;
    b->index = i;
    b->memory = V4L2_MEMORY_MMAP;
    b->length = cfg.size_image;
    b->m.offset = (uint32_t)(i * h->stride);
    b->bytesused = h->used[i];
    b->field = V4L2_FIELD_NONE;
    b->sequence = h->sequence[i];
    b->timestamp = h->stamp[i];
    b->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_EOF;
    if (h->queued[i])
        b->flags |= V4L2_BUF_FLAG_QUEUED;
}

static int device_ioctl(struct handle* h, unsigned long request, void* arg);

static int dequeue(struct handle* h, struct v4l2_buffer* b)
{
    if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP)
        return EINVAL;
    if (!h->streaming)
        return EINVAL;
    if (!h->len) {
        pthread_mutex_unlock(&lock);
        sleep_until(now_nanos() + 1000000000 / cfg.fps);
        pthread_mutex_lock(&lock);
        return EAGAIN;
    }
    int64_t due;
    wait_for_frame(h, &due);
    const int fd = h->fd;
    pthread_mutex_unlock(&lock);
    sleep_until(due);
    pthread_mutex_lock(&lock);
    if (h->fd != fd || !h->streaming || !h->len)
        return EINVAL;
    const int err = serve_count(h);
    if (err)
        return err;
    const int i = h->fifo[h->head];
    h->head = (h->head + 1) % MAX_BUFFERS;
    --h->len;
    h->queued[i] = 0;
    resolve_mmap();
    byte* dst = REAL(mmap)(NULL, h->stride, PROT_READ | PROT_WRITE, MAP_SHARED, h->memfd, (off_t)(i * h->stride));
    size_t used = 0;
    if (dst != MAP_FAILED) {
        used = fill_frame(h->frame, dst, cfg.size_image);
        munmap(dst, h->stride);
    }
    h->used[i] = (uint32_t)(cfg.fourcc == V4L2_PIX_FMT_MJPEG ? used : cfg.size_image);
    h->sequence[i] = (uint32_t)h->frame;
    const int64_t t = now_nanos();
    h->stamp[i].tv_sec = (time_t)(t / 1000000000);
    h->stamp[i].tv_usec = (suseconds_t)(t % 1000000000 / 1000);
    ++h->frame;
    // Neither QUEUED nor DONE: the buffer now belongs to the application.
    describe_buffer(h, (unsigned)i, b);
    return 0;
}

static int device_ioctl(struct handle* h, unsigned long request, void* arg)
{
    if (is_gone())
        return ENODEV;
    switch (request) {
    case VIDIOC_QUERYCAP: {
        struct v4l2_capability* c = arg;
        memset(c, 0, sizeof *c);
        snprintf((char*)c->driver, sizeof c->driver, "tessary");
        snprintf((char*)c->card, sizeof c->card, "%s", cfg.name);
        snprintf((char*)c->bus_info, sizeof c->bus_info, "platform:tessary-webcam");
        c->version = KERNEL_VERSION(6, 1, 0);
        c->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE | (cfg.read_only ? 0 : V4L2_CAP_STREAMING);
        c->capabilities = c->device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUMINPUT: {
        struct v4l2_input* in = arg;
        if (in->index != 0)
            return EINVAL;
        memset(in, 0, sizeof *in);
        snprintf((char*)in->name, sizeof in->name, "Camera 1");
        in->type = V4L2_INPUT_TYPE_CAMERA;
        return 0;
    }
    case VIDIOC_G_INPUT:
        *(int*)arg = 0;
        return 0;
    case VIDIOC_S_INPUT:
        return *(int*)arg == 0 ? 0 : EINVAL;
    case VIDIOC_G_PRIORITY:
        *(uint32_t*)arg = (uint32_t)h->priority;
        return 0;
    case VIDIOC_S_PRIORITY:
        h->priority = (int)*(uint32_t*)arg;
        return 0;
    case VIDIOC_ENUM_FMT: {
        struct v4l2_fmtdesc* f = arg;
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return EINVAL;
        uint32_t fourcc = cfg.fourcc;
        if (cfg.mode_count) {
            // The formats of the modes, each once, in the order first offered.
            unsigned found = 0;
            fourcc = 0;
            for (unsigned i = 0; i < cfg.mode_count && !fourcc; ++i) {
                int seen = 0;
                for (unsigned j = 0; j < i; ++j)
                    seen |= cfg.modes[j].fourcc == cfg.modes[i].fourcc;
                if (!seen && found++ == f->index)
                    fourcc = cfg.modes[i].fourcc;
            }
            if (!fourcc)
                return EINVAL;
        } else if (f->index != 0) {
            return EINVAL;
        }
        const uint32_t type = f->type;
        const uint32_t index = f->index;
        memset(f, 0, sizeof *f);
        f->type = type;
        f->index = index;
        f->pixelformat = fourcc;
        f->flags = fourcc == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
        snprintf((char*)f->description, sizeof f->description, "%.4s", (const char*)&fourcc);
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        struct v4l2_frmsizeenum* s = arg;
        if (cfg.mode_count) {
            // The sizes of that format, each once.
            unsigned found = 0;
            for (unsigned i = 0; i < cfg.mode_count; ++i) {
                int seen = 0;
                for (unsigned j = 0; j < i; ++j)
                    seen |= cfg.modes[j].fourcc == cfg.modes[i].fourcc && cfg.modes[j].width == cfg.modes[i].width
                        && cfg.modes[j].height == cfg.modes[i].height;
                if (cfg.modes[i].fourcc == s->pixel_format && !seen && found++ == s->index) {
                    s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                    s->discrete.width = cfg.modes[i].width;
                    s->discrete.height = cfg.modes[i].height;
                    return 0;
                }
            }
            return EINVAL;
        }
        if (s->index >= cfg.size_count || s->pixel_format != cfg.fourcc)
            return EINVAL;
        s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete.width = cfg.sizes[s->index][0];
        s->discrete.height = cfg.sizes[s->index][1];
        return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        struct v4l2_frmivalenum* s = arg;
        if (cfg.mode_count) {
            unsigned found = 0;
            for (unsigned i = 0; i < cfg.mode_count; ++i) {
                if (cfg.modes[i].fourcc == s->pixel_format && cfg.modes[i].width == s->width
                    && cfg.modes[i].height == s->height && found++ == s->index) {
                    s->type = V4L2_FRMIVAL_TYPE_DISCRETE;
                    s->discrete.numerator = 1;
                    s->discrete.denominator = cfg.modes[i].fps;
                    return 0;
                }
            }
            return EINVAL;
        }
        if (s->index != 0 || s->pixel_format != cfg.fourcc || nearest_size(s->width, s->height) < 0
            || cfg.sizes[nearest_size(s->width, s->height)][0] != s->width
            || cfg.sizes[nearest_size(s->width, s->height)][1] != s->height)
            return EINVAL;
        s->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        s->discrete.numerator = 1;
        s->discrete.denominator = cfg.fps;
        return 0;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT: {
        struct v4l2_format* f = arg;
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return EINVAL;
        if (request == VIDIOC_S_FMT && (h->streaming || h->buffers))
            return EBUSY;
        if (request != VIDIOC_G_FMT && cfg.mode_count) {
            int i = find_mode(f->fmt.pix.pixelformat, f->fmt.pix.width, f->fmt.pix.height, 0);
            if (i < 0)
                i = cfg.mode;
            const int was = cfg.mode;
            const uint32_t line = cfg.bytes_per_line, size = cfg.size_image;
            use_mode((unsigned)i);
            set_line(f->fmt.pix.bytesperline);
            fill_format(&f->fmt.pix);
            if (request == VIDIOC_TRY_FMT) {
                use_mode((unsigned)was);
                cfg.bytes_per_line = line;
                cfg.size_image = size;
            } else if (store.canvas) {
                free(store.canvas);
                store.canvas = NULL;
            }
            return 0;
        }
        if (request != VIDIOC_G_FMT) {
            const int i = nearest_size(f->fmt.pix.width, f->fmt.pix.height);
            const uint32_t w = cfg.width, hh = cfg.height, line = cfg.bytes_per_line, size = cfg.size_image;
            set_size(cfg.sizes[i][0], cfg.sizes[i][1]);
            set_line(f->fmt.pix.bytesperline);
            fill_format(&f->fmt.pix);
            if (request == VIDIOC_TRY_FMT) {
                set_size(w, hh);
                cfg.bytes_per_line = line;
                cfg.size_image = size;
            } else if (store.canvas) {
                free(store.canvas);
                store.canvas = NULL;
            }
            return 0;
        }
        fill_format(&f->fmt.pix);
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        struct v4l2_streamparm* p = arg;
        if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return EINVAL;
        if (request == VIDIOC_S_PARM && cfg.mode_count && p->parm.capture.timeperframe.numerator) {
            if (h->streaming)
                return EBUSY;
            const struct v4l2_fract* t = &p->parm.capture.timeperframe;
            const int i
                = find_mode(cfg.fourcc, cfg.width, cfg.height, (t->denominator + t->numerator / 2) / t->numerator);
            if (i >= 0)
                use_mode((unsigned)i);
        }
        memset(&p->parm.capture, 0, sizeof p->parm.capture);
        p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        p->parm.capture.timeperframe.numerator = 1;
        p->parm.capture.timeperframe.denominator = cfg.fps;
        p->parm.capture.readbuffers = 2;
        return 0;
    }
    case VIDIOC_QUERYCTRL: {
        struct v4l2_queryctrl* q = arg;
        const int next = (q->id & V4L2_CTRL_FLAG_NEXT_CTRL) != 0;
        const uint32_t id = q->id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
        for (size_t i = 0; i < CONTROL_COUNT; ++i) {
            if (next ? controls[i].id > id : controls[i].id == id) {
                memset(q, 0, sizeof *q);
                q->id = controls[i].id;
                q->type = V4L2_CTRL_TYPE_INTEGER;
                snprintf((char*)q->name, sizeof q->name, "%s", controls[i].name);
                q->minimum = 0;
                q->maximum = 255;
                q->step = 1;
                q->default_value = 128;
                return 0;
            }
        }
        return EINVAL;
    }
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL: {
        struct v4l2_control* c = arg;
        for (size_t i = 0; i < CONTROL_COUNT; ++i) {
            if (controls[i].id == c->id) {
                if (request == VIDIOC_S_CTRL)
                    controls[i].value = c->value < 0 ? 0 : (c->value > 255 ? 255 : c->value);
                c->value = controls[i].value;
                return 0;
            }
        }
        return EINVAL;
    }
    case VIDIOC_REQBUFS: {
        struct v4l2_requestbuffers* r = arg;
        if (cfg.read_only || r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP)
            return EINVAL;
        if (h->streaming)
            return EBUSY;
        free_buffers(h);
        r->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
        if (r->count == 0)
            return 0;
        const unsigned count = r->count > MAX_BUFFERS ? MAX_BUFFERS : r->count;
        const size_t page = (size_t)sysconf(_SC_PAGESIZE);
        const size_t stride = (cfg.size_image + page - 1) / page * page;
        const int memfd = memfd_create("tessary-webcam", MFD_CLOEXEC);
        if (memfd < 0 || ftruncate(memfd, (off_t)(stride * count)) != 0) {
            if (memfd >= 0)
                REAL(close)(memfd);
            return ENOMEM;
        }
        h->memfd = memfd;
        h->stride = stride;
        h->buffers = count;
        memset(h->used, 0, sizeof h->used);
        r->count = count;
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        struct v4l2_buffer* b = arg;
        if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->index >= h->buffers)
            return EINVAL;
        describe_buffer(h, b->index, b);
        return 0;
    }
    case VIDIOC_QBUF: {
        struct v4l2_buffer* b = arg;
        if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP || b->index >= h->buffers
            || h->queued[b->index])
            return EINVAL;
        h->queued[b->index] = 1;
        h->fifo[(h->head + h->len) % MAX_BUFFERS] = (int)b->index;
        ++h->len;
        describe_buffer(h, b->index, b);
        return 0;
    }
    case VIDIOC_DQBUF:
        return dequeue(h, arg);
    case VIDIOC_STREAMON:
        if (*(int*)arg != V4L2_BUF_TYPE_VIDEO_CAPTURE || !h->buffers)
            return EINVAL;
        if (!h->streaming) {
            report_size();
            h->streaming = 1;
            h->frame = 0;
            clock_gettime(CLOCK_MONOTONIC, &h->start);
        }
        return 0;
    case VIDIOC_STREAMOFF:
        if (*(int*)arg != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return EINVAL;
        h->streaming = 0;
        h->len = 0;
        h->head = 0;
        memset(h->queued, 0, sizeof h->queued);
        return 0;
    default:
        return ENOTTY;
    }
}

// ---------------------------------------------------------------------------------------------
// Interposed calls

static int open_common(const char* path, int flags, int at, int dirfd, mode_t mode, int large)
{
    if (is_device_path(path))
        return open_device(flags);
    if (at) {
        if (large) {
            resolve_openat64();
            return REAL(openat64)(dirfd, path, flags, mode);
        }
        resolve_openat();
        return REAL(openat)(dirfd, path, flags, mode);
    }
    if (large) {
        resolve_open64();
        return REAL(open64)(path, flags, mode);
    }
    resolve_open();
    return REAL(open)(path, flags, mode);
}

static mode_t mode_arg(int flags, va_list ap)
{
    return ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return open_common(path, flags, 0, AT_FDCWD, mode, 0);
}

int open64(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return open_common(path, flags, 0, AT_FDCWD, mode, 1);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return open_common(path, flags, 1, dirfd, mode, 0);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return open_common(path, flags, 1, dirfd, mode, 1);
}

int close(int fd)
{
    resolve_close();
    pthread_mutex_lock(&lock);
    for (size_t i = 0; fd > 0 && i < sizeof fds / sizeof fds[0]; ++i) {
        if (fds[i].fd != fd)
            continue;
        struct handle* h = fds[i].handle;
        fds[i].fd = 0;
        if (--h->refs == 0) {
            free_buffers(h);
            h->fd = 0;
        }
        break;
    }
    pthread_mutex_unlock(&lock);
    return REAL(close)(fd);
}

static int share(int oldfd, int newfd)
{
    if (newfd < 0)
        return newfd;
    pthread_mutex_lock(&lock);
    struct handle* h = find_handle(oldfd);
    if (h && !add_fd(newfd, h)) {
        pthread_mutex_unlock(&lock);
        REAL(close)(newfd);
        errno = EMFILE;
        return -1;
    }
    pthread_mutex_unlock(&lock);
    return newfd;
}

int dup(int fd)
{
    resolve_dup();
    resolve_close();
    return share(fd, REAL(dup)(fd));
}

int fcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    resolve_fcntl();
    resolve_close();
    const int result = REAL(fcntl)(fd, cmd, arg);
    if (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC)
        return share(fd, result);
    return result;
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    config();
    pthread_mutex_lock(&lock);
    struct handle* h = find_handle(fd);
    if (!h) {
        pthread_mutex_unlock(&lock);
        resolve_ioctl();
        return REAL(ioctl)(fd, request, arg);
    }
    // Some callers pass the request as a sign-extended int.
    const int err = device_ioctl(h, (uint32_t)request, arg);
    pthread_mutex_unlock(&lock);
    if (err) {
        errno = err;
        return -1;
    }
    return 0;
}

static void* map_buffer(void* addr, size_t length, int prot, int flags, int fd, off_t offset, int* ours)
{
    pthread_mutex_lock(&lock);
    struct handle* h = find_handle(fd);
    *ours = h != NULL;
    void* p = MAP_FAILED;
    if (h) {
        if (h->memfd >= 0 && offset >= 0 && (size_t)offset + length <= h->stride * h->buffers)
            p = REAL(mmap)(addr, length, prot, flags, h->memfd, offset);
        else
            errno = EINVAL;
    }
    pthread_mutex_unlock(&lock);
    return p;
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    resolve_mmap();
    if (fd >= 0 && !(flags & MAP_ANONYMOUS)) {
        int ours = 0;
        void* p = map_buffer(addr, length, prot, flags, fd, offset, &ours);
        if (ours)
            return p;
    }
    return REAL(mmap)(addr, length, prot, flags, fd, offset);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset)
{
    return mmap(addr, length, prot, flags, fd, (off_t)offset);
}

ssize_t read(int fd, void* buf, size_t count)
{
    resolve_read();
    pthread_mutex_lock(&lock);
    struct handle* h = find_handle(fd);
    if (!h) {
        pthread_mutex_unlock(&lock);
        return REAL(read)(fd, buf, count);
    }
    int err = 0;
    ssize_t n = -1;
    if (is_gone()) {
        err = ENODEV;
    } else if (h->streaming) {
        err = EBUSY;
    } else {
        if (!h->reading) {
            h->reading = 1;
            h->frame = 0;
            clock_gettime(CLOCK_MONOTONIC, &h->start);
        }
        int64_t due;
        wait_for_frame(h, &due);
        const int fd0 = h->fd;
        pthread_mutex_unlock(&lock);
        sleep_until(due);
        pthread_mutex_lock(&lock);
        if (h->fd != fd0) {
            err = EBADF;
        } else if (!(err = serve_count(h))) {
            n = (ssize_t)fill_frame(h->frame, buf, count);
            ++h->frame;
        }
    }
    pthread_mutex_unlock(&lock);
    if (err) {
        errno = err;
        return -1;
    }
    return n;
}

// Path queries about the device answer as /dev/null would: a character device.
#define PATH_CALL(call)                                                                                                \
    do {                                                                                                               \
        if (is_device_path(path)) {                                                                                    \
            if (!device_visible()) {                                                                                   \
                errno = ENOENT;                                                                                        \
                return -1;                                                                                             \
            }                                                                                                          \
            path = "/dev/null";                                                                                        \
        }                                                                                                              \
        return call;                                                                                                   \
    } while (0)

int stat(const char* path, struct stat* st)
{
    resolve_stat();
    PATH_CALL(REAL(stat)(path, st));
}

int stat64(const char* path, struct stat64* st)
{
    resolve_stat64();
    PATH_CALL(REAL(stat64)(path, st));
}

int lstat(const char* path, struct stat* st)
{
    resolve_lstat();
    PATH_CALL(REAL(lstat)(path, st));
}

int lstat64(const char* path, struct stat64* st)
{
    resolve_lstat64();
    PATH_CALL(REAL(lstat64)(path, st));
}

int fstatat(int dirfd, const char* path, struct stat* st, int flags)
{
    resolve_fstatat();
    PATH_CALL(REAL(fstatat)(dirfd, path, st, flags));
}

int fstatat64(int dirfd, const char* path, struct stat64* st, int flags)
{
    resolve_fstatat64();
    PATH_CALL(REAL(fstatat64)(dirfd, path, st, flags));
}

int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* st)
{
    resolve_statx();
    PATH_CALL(REAL(statx)(dirfd, path, flags, mask, st));
}

int access(const char* path, int mode)
{
    resolve_access();
    PATH_CALL(REAL(access)(path, mode));
}

int faccessat(int dirfd, const char* path, int mode, int flags)
{
    resolve_faccessat();
    PATH_CALL(REAL(faccessat)(dirfd, path, mode, flags));
}

// The listing of /dev gains the device's entry (and hides a real one of the same name).
static struct
{
    DIR* dir;
    int pending;
} dirs[MAX_DIRS];

static struct dirent64 entry;

DIR* opendir(const char* name)
{
    resolve_opendir();
    DIR* d = REAL(opendir)(name);
    if (d && (strcmp(name, "/dev") == 0 || strcmp(name, "/dev/") == 0)) {
        config();
        pthread_mutex_lock(&lock);
        follow_settings();
        for (int i = 0; i < MAX_DIRS; ++i) {
            if (!dirs[i].dir) {
                dirs[i].dir = d;
                dirs[i].pending = 1;
                break;
            }
        }
        pthread_mutex_unlock(&lock);
    }
    return d;
}

int closedir(DIR* d)
{
    resolve_closedir();
    pthread_mutex_lock(&lock);
    for (int i = 0; i < MAX_DIRS; ++i) {
        if (dirs[i].dir == d)
            dirs[i].dir = NULL;
    }
    pthread_mutex_unlock(&lock);
    return REAL(closedir)(d);
}

// 1: hand out the added entry; 0: pass the real one; -1: not a listing of /dev.
static int listing_step(DIR* d)
{
    int result = -1;
    pthread_mutex_lock(&lock);
    for (int i = 0; i < MAX_DIRS; ++i) {
        if (dirs[i].dir == d) {
            result = 0;
            if (dirs[i].pending) {
                dirs[i].pending = 0;
                result = !is_gone();
            }
            break;
        }
    }
    pthread_mutex_unlock(&lock);
    if (result == 1) {
        memset(&entry, 0, sizeof entry);
        entry.d_ino = 0x7e55a7;
        entry.d_type = DT_CHR;
        entry.d_reclen = sizeof entry;
        snprintf(entry.d_name, sizeof entry.d_name, DEVICE_ENTRY);
    }
    return result;
}

struct dirent64* readdir64(DIR* d)
{
    config();
    resolve_readdir64();
    const int step = listing_step(d);
    if (step == 1)
        return &entry;
    struct dirent64* e;
    do
        e = REAL(readdir64)(d);
    while (e && step == 0 && strcmp(e->d_name, DEVICE_ENTRY) == 0);
    return e;
}

struct dirent* readdir(DIR* d)
{
    config();
    resolve_readdir();
    const int step = listing_step(d);
    if (step == 1)
        return (struct dirent*)&entry;
    struct dirent* e;
    do
        e = REAL(readdir)(d);
    while (e && step == 0 && strcmp(e->d_name, DEVICE_ENTRY) == 0);
    return e;
}

// A stalled device has no frame ready: its descriptors drop out of the poll, so the caller waits on its
// other descriptors (or its time-out) as it would for a camera that sends nothing. Returns how long the
// stall still lasts (as stall_left_ms) when something was hidden, else 0.
static long hide_stalled(struct pollfd* fds_in, nfds_t n, int* saved)
{
    int hidden = 0;
    pthread_mutex_lock(&lock);
    const long left = stall_left_ms();
    for (nfds_t i = 0; i < n && i < 64; ++i) {
        saved[i] = fds_in[i].fd;
        if (left != 0 && find_handle(fds_in[i].fd)) {
            fds_in[i].fd = -1;
            hidden = 1;
        }
    }
    pthread_mutex_unlock(&lock);
    return hidden ? left : 0;
}

static void restore_fds(struct pollfd* fds_in, nfds_t n, const int* saved)
{
    for (nfds_t i = 0; i < n && i < 64; ++i)
        fds_in[i].fd = saved[i];
}

// Waits as the caller asked (timeout in ms, -1 for ever) while the device's descriptors are hidden; a stall
// that ends during the wait gives them back, so the caller sees the frames that come again.
static int poll_through_stall(struct pollfd* fds_in, nfds_t n, long timeout, const sigset_t* mask)
{
    int saved[64];
    for (;;) {
        const long left = hide_stalled(fds_in, n, saved);
        long wait = timeout;
        if (left > 0 && (wait < 0 || wait > left))
            wait = left;
        struct timespec t = {(time_t)(wait / 1000), (wait % 1000) * 1000000};
        const int result = REAL(ppoll)(fds_in, n, wait < 0 ? NULL : &t, mask);
        if (left != 0)
            restore_fds(fds_in, n, saved);
        if (result != 0 || left <= 0 || wait == timeout)
            return result;
        if (timeout > 0)
            timeout -= wait;
    }
}

int poll(struct pollfd* fds_in, nfds_t n, int timeout)
{
    resolve_poll();
    resolve_ppoll();
    return poll_through_stall(fds_in, n, timeout, NULL);
}

int ppoll(struct pollfd* fds_in, nfds_t n, const struct timespec* timeout, const sigset_t* mask)
{
    resolve_ppoll();
    const long ms = timeout ? (long)timeout->tv_sec * 1000 + (timeout->tv_nsec + 999999) / 1000000 : -1;
    return poll_through_stall(fds_in, n, ms, mask);
}
