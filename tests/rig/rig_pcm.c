/*
 * ALSA plugin "oravel_rig": the test rig's sound card on machines without
 * one. Capture delivers the raw bytes of `infile` (then silence), playback
 * stores what is written in `outfile`, both paced by CLOCK_MONOTONIC times
 * `speed` from the moment the stream starts. The same library also offers an
 * empty control device, so that clients which open ctl "default" find one.
 *
 * Build (rig-pcm.conf names the result through ORAVEL_RIG_PLUGIN):
 *   cc -DPIC -shared -fPIC -O2 -Wall -Wextra \
 *      -o libasound_module_pcm_oravel_rig.so tests/rig/rig_pcm.c -lasound
 */
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

struct rig {
    snd_pcm_ioplug_t io;
    int fd; /* infile (capture, may be -1) or outfile */
    int timer;
    double speed;
    struct timespec t0;     /* this run's start */
    struct timespec origin; /* the first run's start */
    int started;
    int running;
    int settled; /* this run's frames are counted in base */
    /*
     * The file frame at appl_ptr 0 of this run. Files are addressed by
     * base + appl_ptr rather than read or written in sequence: ioplug may
     * hand the same mmap area to transfer more than once, and a rewind
     * must take back what it rewinds.
     */
    uint64_t base;
    snd_pcm_uframes_t avail_min, boundary;
};

static size_t frame_bytes(const snd_pcm_ioplug_t* io)
{
    return snd_pcm_format_physical_width(io->format) / 8 * io->channels;
}

static uint64_t frames_between(const struct rig* rig, const struct timespec* from,
                               const struct timespec* to)
{
    double ns = (double)(to->tv_sec - from->tv_sec) * 1e9 + (double)(to->tv_nsec - from->tv_nsec);

    return (uint64_t)(ns * rig->io.rate * rig->speed / 1e9);
}

static uint64_t frames_due(const struct rig* rig)
{
    struct timespec now;

    clock_gettime(CLOCK_MONOTONIC, &now);
    return frames_between(rig, &rig->t0, &now);
}

/*
 * A playback that stops, by drop or by xrun, leaves the file where the
 * client got to: the next start goes on from there, so every frame the client
 * gives is the next frame of the file. appl_ptr only restarts at 0 on
 * prepare, after this. (A capture's restart is placed by the clock instead:
 * see rig_start.)
 */
static void settle(struct rig* rig)
{
    if (!rig->settled) rig->base += rig->io.appl_ptr;
    rig->settled = 1;
}

/* Arms the timer for the moment `frames` are due: now, if they already are. */
static void wake_at(struct rig* rig, uint64_t frames)
{
    /* Rounded up, so the wake never comes before the frames are due. */
    long long ns = (long long)(frames * 1e9 / (rig->io.rate * rig->speed)) + 1;
    struct itimerspec its;

    memset(&its, 0, sizeof(its));
    ns += rig->t0.tv_nsec;
    its.it_value.tv_sec = rig->t0.tv_sec + ns / 1000000000;
    its.it_value.tv_nsec = ns % 1000000000;
    timerfd_settime(rig->timer, TFD_TIMER_ABSTIME, &its, NULL);
}

/*
 * The hardware pointer moves a whole period at a time, as a card's does at
 * its period interrupts. Moving it frame by frame would let a read issued
 * just after the start find a few frames: Wine starts a capture with such a
 * read and throws away what it gets, and with it the file's first frames.
 */
static uint64_t period_floor(const snd_pcm_ioplug_t* io, uint64_t frames)
{
    return frames - frames % io->period_size;
}

static uint64_t period_ceil(const snd_pcm_ioplug_t* io, uint64_t frames)
{
    return period_floor(io, frames + io->period_size - 1);
}

/*
 * The poll descriptor is readable once the client could go on: avail has
 * reached avail_min, or a drain has played all. A one-shot timer re-armed
 * whenever the pointer is read says just that, where a tick per period would
 * not for a playback that has not started or a drain ending mid-period.
 */
static void rearm(snd_pcm_ioplug_t* io)
{
    struct rig* rig = io->private_data;
    uint64_t appl = io->appl_ptr, need = rig->avail_min;
    int playback = io->stream == SND_PCM_STREAM_PLAYBACK;
    struct itimerspec off;

    if (rig->running && !playback)
        wake_at(rig, period_ceil(io, appl + need));
    else if (rig->running && io->state == SND_PCM_STATE_DRAINING)
        wake_at(rig, appl);
    else if (playback && appl + need <= io->buffer_size)
        wake_at(rig, 0);
    else if (rig->running)
        wake_at(rig, period_ceil(io, appl + need - io->buffer_size));
    else {
        memset(&off, 0, sizeof(off));
        timerfd_settime(rig->timer, 0, &off, NULL);
    }
}

static int rig_start(snd_pcm_ioplug_t* io)
{
    struct rig* rig = io->private_data;

    clock_gettime(CLOCK_MONOTONIC, &rig->t0);
    if (!rig->started) rig->origin = rig->t0;
    rig->started = 1;
    /*
     * The input runs on in time while a capture is stopped or overrun, as a
     * microphone's does: a restart takes the file up at the frame the clock
     * has reached since the first start, so input the client missed is a
     * gap in what it gets, never hidden.
     */
    if (io->stream == SND_PCM_STREAM_CAPTURE)
        rig->base = frames_between(rig, &rig->origin, &rig->t0);
    rig->running = 1;
    rig->settled = 0;
    rearm(io);
    return 0;
}

static int rig_stop(snd_pcm_ioplug_t* io)
{
    struct rig* rig = io->private_data;

    rig->running = 0;
    settle(rig);
    rearm(io);
    /* Frames rewound and never written again were not played. */
    if (io->stream == SND_PCM_STREAM_PLAYBACK &&
        ftruncate(rig->fd, rig->base * frame_bytes(io)) < 0) {
        /* /dev/null and pipes have no length to cut */
    }
    return 0;
}

static int rig_prepare(snd_pcm_ioplug_t* io)
{
    /*
     * A prepare without a drop finds appl_ptr zeroed already, so that run
     * cannot be counted: its frames come (or are written) again.
     */
    if (((struct rig*)io->private_data)->running) rig_stop(io);
    rearm(io);
    return 0;
}

static snd_pcm_sframes_t rig_pointer(snd_pcm_ioplug_t* io)
{
    struct rig* rig = io->private_data;
    uint64_t due, appl = io->appl_ptr;

    rearm(io);
    if (!rig->running) return io->hw_ptr;
    due = frames_due(rig);
    if (io->state == SND_PCM_STATE_DRAINING) {
        /* ioplug would wait for a full buffer; a capture drain stops now. */
        if (io->stream == SND_PCM_STREAM_CAPTURE) return -EPIPE;
        /* Draining ends when the last frame has played, not at a period end. */
        return (due < appl ? due : appl) % rig->boundary;
    }
    due = period_floor(io, due);
    if (io->stream == SND_PCM_STREAM_CAPTURE ? due > appl + io->buffer_size : due > appl) {
        settle(rig);
        return -EPIPE;
    }
    return due % rig->boundary;
}

static snd_pcm_sframes_t rig_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                      snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    struct rig* rig = io->private_data;
    size_t fb = frame_bytes(io), want = size * fb, done = 0;
    char* buf = (char*)areas->addr + areas->first / 8 + offset * fb;
    uint64_t frame = rig->base + io->appl_ptr;
    ssize_t n;

    while (done < want) {
        if (io->stream == SND_PCM_STREAM_PLAYBACK)
            n = pwrite(rig->fd, buf + done, want - done, frame * fb + done);
        else if (rig->fd >= 0)
            n = pread(rig->fd, buf + done, want - done, frame * fb + done);
        else
            n = 0;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        if (n == 0) break;
        done += n;
    }
    if (done < want) /* past the end of the infile */
        snd_pcm_format_set_silence(io->format, buf + done, (want - done) / fb * io->channels);
    return size;
}

static int rig_sw_params(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params)
{
    struct rig* rig = io->private_data;

    snd_pcm_sw_params_get_avail_min(params, &rig->avail_min);
    snd_pcm_sw_params_get_boundary(params, &rig->boundary);
    if (rig->avail_min == 0) rig->avail_min = 1;
    rearm(io);
    return 0;
}

/* The timer only says "look again"; avail decides, and re-arms it. */
static int rig_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                            unsigned short* revents)
{
    struct rig* rig = io->private_data;
    uint64_t ticks;
    snd_pcm_sframes_t avail;

    (void)nfds;
    if ((pfd->revents & POLLIN) && read(rig->timer, &ticks, sizeof(ticks)) < 0) {
        /* another poller took the expiry first */
    }
    avail = snd_pcm_avail_update(io->pcm);
    *revents = io->stream == SND_PCM_STREAM_CAPTURE ? POLLIN : POLLOUT;
    /* As the kernel does: a stream that cannot go on is an error, not a wait. */
    if (avail < 0 || (io->state != SND_PCM_STATE_RUNNING && io->state != SND_PCM_STATE_PREPARED &&
                      io->state != SND_PCM_STATE_DRAINING))
        *revents |= POLLERR;
    else if ((snd_pcm_uframes_t)avail <
             (io->state == SND_PCM_STATE_DRAINING ? io->buffer_size : rig->avail_min))
        *revents = 0;
    return 0;
}

static int rig_close(snd_pcm_ioplug_t* io)
{
    struct rig* rig = io->private_data;

    if (rig->fd >= 0) close(rig->fd);
    close(rig->timer);
    free(rig);
    return 0;
}

static const snd_pcm_ioplug_callback_t rig_callback = {
    .start = rig_start,
    .stop = rig_stop,
    .pointer = rig_pointer,
    .transfer = rig_transfer,
    .close = rig_close,
    .sw_params = rig_sw_params,
    .prepare = rig_prepare,
    .poll_revents = rig_poll_revents,
};

static int set_constraints(snd_pcm_ioplug_t* io)
{
    static const unsigned int access[] = {
        SND_PCM_ACCESS_RW_INTERLEAVED,
        SND_PCM_ACCESS_MMAP_INTERLEAVED,
    };
    static const unsigned int formats[] = {
        SND_PCM_FORMAT_U8,
        SND_PCM_FORMAT_S16_LE,
    };
    /* Room for 4 s at the largest frame rate, so 1 s buffers fit easily. */
    const unsigned int most = 4 * 48000 * 4;
    int err;

    if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, access)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 2, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 16, most / 2)) <
            0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 64, most)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024)) < 0)
        return err;
    return 0;
}

static int generic_id(const char* id)
{
    return strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0;
}

/* Strings too: values that come from @func getenv are strings. */
static int get_speed(snd_config_t* n, double* speed)
{
    const char* s;
    char* end;

    if (snd_config_get_ireal(n, speed) < 0) {
        if (snd_config_get_string(n, &s) < 0) return -EINVAL;
        *speed = strtod(s, &end);
        if (end == s || *end) return -EINVAL;
    }
    return *speed > 0 ? 0 : -EINVAL;
}

SND_PCM_PLUGIN_DEFINE_FUNC(oravel_rig)
{
    snd_config_iterator_t i, next;
    const char *infile = NULL, *outfile = "/dev/null";
    double speed = 1;
    struct rig* rig;
    int err;

    (void)root;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;

        if (snd_config_get_id(n, &id) < 0 || generic_id(id)) continue;
        if (strcmp(id, "infile") == 0 && snd_config_get_string(n, &infile) >= 0) continue;
        if (strcmp(id, "outfile") == 0 && snd_config_get_string(n, &outfile) >= 0) continue;
        if (strcmp(id, "speed") == 0 && get_speed(n, &speed) >= 0) continue;
        if (strcmp(id, "infile") == 0 || strcmp(id, "outfile") == 0)
            SNDERR("oravel_rig: %s must be a file name", id);
        else if (strcmp(id, "speed") == 0)
            SNDERR("oravel_rig: speed must be a number above 0");
        else
            SNDERR("oravel_rig: unknown field %s (infile, outfile, speed)", id);
        return -EINVAL;
    }

    rig = calloc(1, sizeof(*rig));
    if (!rig) return -ENOMEM;
    rig->speed = speed;
    rig->settled = 1;
    rig->boundary = LONG_MAX;
    rig->avail_min = 1;
    rig->fd = -1;
    /* An empty infile name (an unset variable) is silence throughout. */
    if (stream == SND_PCM_STREAM_CAPTURE && infile && *infile)
        rig->fd = open(infile, O_RDONLY | O_CLOEXEC);
    else if (stream == SND_PCM_STREAM_PLAYBACK)
        rig->fd =
            open(*outfile ? outfile : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (rig->fd < 0 && (stream == SND_PCM_STREAM_PLAYBACK || (infile && *infile))) {
        err = -errno;
        SNDERR("oravel_rig: cannot open %s: %s",
               stream == SND_PCM_STREAM_PLAYBACK ? outfile : infile, strerror(-err));
        free(rig);
        return err;
    }
    rig->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (rig->timer < 0) {
        err = -errno;
        if (rig->fd >= 0) close(rig->fd);
        free(rig);
        return err;
    }

    rig->io.version = SND_PCM_IOPLUG_VERSION;
    rig->io.name = "Oravel test rig";
    rig->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    rig->io.poll_fd = rig->timer;
    rig->io.poll_events = POLLIN;
    rig->io.mmap_rw = 0;
    rig->io.callback = &rig_callback;
    rig->io.private_data = rig;
    err = snd_pcm_ioplug_create(&rig->io, name, stream, mode);
    if (err < 0) {
        rig_close(&rig->io);
        return err;
    }
    err = set_constraints(&rig->io);
    if (err < 0) {
        snd_pcm_ioplug_delete(&rig->io);
        return err;
    }
    *pcmp = rig->io.pcm;
    return 0;
}
SND_PCM_PLUGIN_SYMBOL(oravel_rig);

/* The control device has no elements: a card with nothing to adjust. */
static int ctl_count(snd_ctl_ext_t* ext)
{
    (void)ext;
    return 0;
}

static int ctl_list(snd_ctl_ext_t* ext, unsigned int offset, snd_ctl_elem_id_t* id)
{
    (void)ext, (void)offset, (void)id;
    return -EINVAL;
}

static snd_ctl_ext_key_t ctl_find(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id)
{
    (void)ext, (void)id;
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

/* Nothing ever changes, but a mixer's event loop wants a descriptor to poll. */
static int ctl_read_event(snd_ctl_ext_t* ext, snd_ctl_elem_id_t* id, unsigned int* mask)
{
    (void)ext, (void)id, (void)mask;
    return -EAGAIN;
}

static void ctl_close(snd_ctl_ext_t* ext)
{
    close(ext->poll_fd);
    free(ext);
}

static const snd_ctl_ext_callback_t ctl_callback = {
    .elem_count = ctl_count,
    .elem_list = ctl_list,
    .find_elem = ctl_find,
    .read_event = ctl_read_event,
    .close = ctl_close,
};

SND_CTL_PLUGIN_DEFINE_FUNC(oravel_rig)
{
    snd_config_iterator_t i, next;
    snd_ctl_ext_t* ext;
    int err;

    (void)root;
    snd_config_for_each(i, next, conf)
    {
        const char* id;

        if (snd_config_get_id(snd_config_iterator_entry(i), &id) < 0 || generic_id(id)) continue;
        SNDERR("oravel_rig: unknown field %s (a control has none)", id);
        return -EINVAL;
    }
    ext = calloc(1, sizeof(*ext));
    if (!ext) return -ENOMEM;
    ext->version = SND_CTL_EXT_VERSION;
    ext->card_idx = 0;
    ext->poll_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (ext->poll_fd < 0) {
        err = -errno;
        free(ext);
        return err;
    }
    strcpy(ext->id, "OravelRig");
    strcpy(ext->driver, "oravel_rig");
    strcpy(ext->name, "Oravel test rig");
    strcpy(ext->longname, "Oravel test rig (no hardware)");
    strcpy(ext->mixername, "Oravel test rig");
    ext->callback = &ctl_callback;
    err = snd_ctl_ext_create(ext, name, mode);
    if (err < 0) {
        ctl_close(ext);
        return err;
    }
    *handlep = ext->handle;
    return 0;
}
SND_CTL_PLUGIN_SYMBOL(oravel_rig);
