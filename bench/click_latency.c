/* Clicks a button of a program's window through XTest and times how long the
   window takes to show the click: from the button's release to the first
   picture of the button that shows its new state.

   Finds the largest top-level window of a process (_NET_WM_PID) on $DISPLAY,
   optionally brings it to a size first, points at a spot given in the
   window's design-size coordinates (scaled with the window's width, since
   the program scales its whole layout with it), and then:
     - learns the look of the button's two states (two untimed clicks, each
       followed by a rest), as the mean colour of the button's middle,
     - clicks it <clicks> times, a press of 60 ms and a rest of 250-750 ms
       between clicks (varied, so that clicks fall on every phase of the
       program's frames), and for each click waits for the middle's mean
       colour to come nearer the new state's look than the old one's,
       looking at each X Damage report on the button and at least every
       20 ms.
   Prints one line per click ("click <n> <seconds> at <release>", the
   release on the monotonic clock in ms) and a summary line
       clicks <n> median <s> worst <s> size <w>x<h> missed <n>
   where missed counts clicks not shown within the time-out (counted at the
   time-out in median and worst).

   Usage:
     click_latency click <pid> <clicks> <size> <x> <y> <design-width> <left> <top> [timeout-s]
     click_latency shot  <pid> <file.ppm> <size>
   size: "design" (as it is), "WxH", or "max" (asks the window manager to
   maximise the window). Waits 2 s after a change of size.
   Build: cc -O2 -o click_latency click_latency.c -lX11 -lXtst -lXdamage -lXfixes -lm */

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#define MAX_WINDOWS 64
#define MAX_CLICKS 1000

static Window found[MAX_WINDOWS];
static int numFound = 0;

static double now (void)
{
    struct timespec ts;
    clock_gettime (CLOCK_MONOTONIC, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

static void sleepSeconds (double s)
{
    if (s <= 0.0)
        return;
    struct timespec ts = { (time_t) s, (long) ((s - (double) (time_t) s) * 1.0e9) };
    nanosleep (&ts, NULL);
}

static long windowPid (Display* d, Window w, Atom pidAtom)
{
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = NULL;
    long pid = -1;

    if (XGetWindowProperty (d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success
        && data != NULL && n == 1)
        pid = (long) *(unsigned long*) data;

    if (data != NULL)
        XFree (data);

    return pid;
}

static void findWindows (Display* d, Window w, Atom pidAtom, long pid)
{
    Window root, parent, *children = NULL;
    unsigned int n = 0;

    if (windowPid (d, w, pidAtom) == pid && numFound < MAX_WINDOWS)
    {
        XWindowAttributes a;
        if (XGetWindowAttributes (d, w, &a) && a.map_state == IsViewable)
            found[numFound++] = w;
    }

    if (! XQueryTree (d, w, &root, &parent, &children, &n))
        return;

    for (unsigned int i = 0; i < n; ++i)
        findWindows (d, children[i], pidAtom, pid);

    if (children != NULL)
        XFree (children);
}

static Window largestWindow (Display* d, long pid, int* w, int* h)
{
    numFound = 0;
    findWindows (d, DefaultRootWindow (d), XInternAtom (d, "_NET_WM_PID", False), pid);

    Window largest = 0;
    *w = *h = 0;
    for (int i = 0; i < numFound; ++i)
    {
        XWindowAttributes a;
        if (XGetWindowAttributes (d, found[i], &a) && a.width * a.height > *w * *h)
            *w = a.width, *h = a.height, largest = found[i];
    }
    return largest;
}

static void maximise (Display* d, Window w)
{
    XEvent e;
    memset (&e, 0, sizeof (e));
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom (d, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1; /* add */
    e.xclient.data.l[1] = (long) XInternAtom (d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    e.xclient.data.l[2] = (long) XInternAtom (d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    e.xclient.data.l[3] = 1;
    XSendEvent (d, DefaultRootWindow (d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync (d, False);
}

/** Brings the window to `size`; false when the size is not understood. */
static int applySize (Display* d, Window w, const char* size)
{
    int sw = 0, sh = 0;

    if (strcmp (size, "design") == 0)
        return 1;

    if (strcmp (size, "max") == 0)
        maximise (d, w);
    else if (sscanf (size, "%dx%d", &sw, &sh) == 2 && sw > 0 && sh > 0)
    {
        XResizeWindow (d, w, (unsigned) sw, (unsigned) sh);
        XSync (d, False);
    }
    else
        return 0;

    sleepSeconds (2.0);
    return 1;
}

/** Mean colour (r + g + b, 0..765) of a rectangle of the window, and its
    channels in rgb[3]; -1 when the picture could not be taken. */
static double meanColour (Display* d, Window w, int x, int y, int cw, int ch, double rgb[3])
{
    XImage* image = XGetImage (d, w, x, y, (unsigned) cw, (unsigned) ch, AllPlanes, ZPixmap);
    if (image == NULL)
        return -1.0;

    double sum[3] = { 0, 0, 0 };
    for (int j = 0; j < ch; ++j)
        for (int i = 0; i < cw; ++i)
        {
            const unsigned long p = XGetPixel (image, i, j);
            sum[0] += (double) ((p >> 16) & 0xff);
            sum[1] += (double) ((p >> 8) & 0xff);
            sum[2] += (double) (p & 0xff);
        }

    XDestroyImage (image);
    const double n = (double) (cw * ch);
    for (int c = 0; c < 3; ++c)
        rgb[c] = sum[c] / n;
    return rgb[0] + rgb[1] + rgb[2];
}

static double colourDistance (const double a[3], const double b[3])
{
    return sqrt ((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

static int writeShot (Display* d, Window w, int ww, int wh, const char* path)
{
    XImage* image = XGetImage (d, w, 0, 0, (unsigned) ww, (unsigned) wh, AllPlanes, ZPixmap);
    if (image == NULL)
        return 0;

    FILE* f = fopen (path, "wb");
    if (f == NULL)
    {
        XDestroyImage (image);
        return 0;
    }

    fprintf (f, "P6\n%d %d\n255\n", ww, wh);
    for (int j = 0; j < wh; ++j)
        for (int i = 0; i < ww; ++i)
        {
            const unsigned long p = XGetPixel (image, i, j);
            const unsigned char rgb[3] = { (unsigned char) (p >> 16), (unsigned char) (p >> 8), (unsigned char) p };
            fwrite (rgb, 1, 3, f);
        }

    fclose (f);
    XDestroyImage (image);
    return 1;
}

static int compareDoubles (const void* a, const void* b)
{
    const double x = *(const double*) a, y = *(const double*) b;
    return x < y ? -1 : (x > y ? 1 : 0);
}

typedef struct
{
    Display* d;
    Window w;
    int damageEvent;
    int x, y, cw, ch; /* the button's middle, window pixels */
} Watch;

/** Waits until the button's middle looks nearer `target` than `from`, or
    `timeout` seconds have passed since `start`. Returns the seconds from
    `start` to the first picture that showed it, or -1 at the time-out. */
static double waitForLook (const Watch* watch, const double from[3], const double target[3], double start, double timeout)
{
    const int fd = ConnectionNumber (watch->d);
    double lastLook = 0.0;

    for (;;)
    {
        int damaged = 0;
        while (XPending (watch->d) > 0)
        {
            XEvent e;
            XNextEvent (watch->d, &e);
            if (e.type == watch->damageEvent + XDamageNotify)
            {
                const XDamageNotifyEvent* n = (const XDamageNotifyEvent*) &e;
                if (n->area.x < watch->x + watch->cw && n->area.x + n->area.width > watch->x
                    && n->area.y < watch->y + watch->ch && n->area.y + n->area.height > watch->y)
                    damaged = 1;
            }
        }

        const double t = now();
        if (damaged || t - lastLook >= 0.02)
        {
            double rgb[3];
            lastLook = t;
            if (meanColour (watch->d, watch->w, watch->x, watch->y, watch->cw, watch->ch, rgb) >= 0.0
                && colourDistance (rgb, target) < colourDistance (rgb, from))
                return now() - start;
        }

        if (t - start > timeout)
            return -1.0;

        /* A look at a slow click: CLICK_SLOW_COMMAND runs once when a click
           has shown nothing for 2 s (a stack dump of the program, say). */
        static double reported = -1.0;
        const char* command = getenv ("CLICK_SLOW_COMMAND");
        if (command != NULL && t - start > 2.0 && reported != start)
        {
            reported = start;
            if (system (command) != 0)
                fprintf (stderr, "CLICK_SLOW_COMMAND failed\n");
        }

        fd_set set;
        FD_ZERO (&set);
        FD_SET (fd, &set);
        struct timeval tv = { 0, 5000 };
        select (fd + 1, &set, NULL, NULL, &tv);
    }
}

static void press (Display* d)
{
    XTestFakeButtonEvent (d, 1, True, CurrentTime);
    XFlush (d);
}

static void release (Display* d)
{
    XTestFakeButtonEvent (d, 1, False, CurrentTime);
    XFlush (d);
}

static int usage (const char* name)
{
    fprintf (stderr,
             "usage: %s click <pid> <clicks> <design|WxH|max> <x> <y> <design-width> <left> <top> [timeout-s]\n"
             "       %s shot <pid> <file.ppm> <design|WxH|max>\n",
             name, name);
    return 2;
}

int main (int argc, char** argv)
{
    if (argc < 5)
        return usage (argv[0]);

    const int shot = strcmp (argv[1], "shot") == 0;
    if (! shot && (strcmp (argv[1], "click") != 0 || argc < 10))
        return usage (argv[0]);

    const long pid = atol (argv[2]);
    Display* d = XOpenDisplay (NULL);
    if (d == NULL)
    {
        fprintf (stderr, "no display\n");
        return 1;
    }

    int ww = 0, wh = 0;
    Window w = largestWindow (d, pid, &ww, &wh);
    if (w == 0)
    {
        fprintf (stderr, "no window of process %ld\n", pid);
        return 1;
    }

    if (! applySize (d, w, argv[shot ? 4 : 4]))
    {
        fprintf (stderr, "bad size: %s\n", argv[4]);
        return 2;
    }
    w = largestWindow (d, pid, &ww, &wh);

    if (shot)
        return writeShot (d, w, ww, wh, argv[3]) ? 0 : 1;

    int clicks = atoi (argv[3]);
    if (clicks < 1 || clicks > MAX_CLICKS)
        clicks = 20;
    const double designX = atof (argv[5]), designY = atof (argv[6]), designWidth = atof (argv[7]);
    const double left = atof (argv[8]), top = atof (argv[9]);
    const double timeout = argc > 10 ? atof (argv[10]) : 15.0;
    const double scale = ((double) ww - 2.0 * left) / (designWidth - 2.0 * left);
    const int spotX = (int) (left + (designX - left) * scale), spotY = (int) (top + (designY - top) * scale);

    int damageEvent, damageError, xtestEvent, xtestError, major, minor;
    if (! XDamageQueryExtension (d, &damageEvent, &damageError)
        || ! XTestQueryExtension (d, &xtestEvent, &xtestError, &major, &minor))
    {
        fprintf (stderr, "the X server lacks Damage or XTest\n");
        return 1;
    }
    XDamageCreate (d, w, XDamageReportRawRectangles);

    /* The middle of the button: a square of a quarter of its 20-pixel side
       each way from the spot, scaled like the layout. */
    const int half = (int) fmax (2.0, 5.0 * scale);
    Watch watch = { d, w, damageEvent, spotX - half, spotY - half, 2 * half, 2 * half };

    Window child;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates (d, w, DefaultRootWindow (d), spotX, spotY, &rootX, &rootY, &child);
    XTestFakeMotionEvent (d, -1, rootX, rootY, CurrentTime);
    XSync (d, False);
    sleepSeconds (1.0);

    /* The two looks: as it is, and after a click, once the click has shown
       (however long that takes: the first pictures at a new size may be
       slow) and a rest. A second click brings the first look back. */
    double looks[2][3];
    meanColour (d, w, watch.x, watch.y, watch.cw, watch.ch, looks[0]);
    press (d);
    sleepSeconds (0.06);
    release (d);
    const double calibrationStart = now();
    for (;;)
    {
        sleepSeconds (0.05);
        meanColour (d, w, watch.x, watch.y, watch.cw, watch.ch, looks[1]);
        if (colourDistance (looks[0], looks[1]) >= 20.0)
            break;
        if (now() - calibrationStart > 60.0)
        {
            fprintf (stderr, "the spot (%d, %d) does not change when clicked (%.0f %.0f %.0f)\n",
                     rootX, rootY, looks[0][0], looks[0][1], looks[0][2]);
            return 1;
        }
    }
    sleepSeconds (1.5);
    meanColour (d, w, watch.x, watch.y, watch.cw, watch.ch, looks[1]);
    press (d);
    sleepSeconds (0.06);
    release (d);
    waitForLook (&watch, looks[1], looks[0], now(), 60.0);
    sleepSeconds (1.0);
    meanColour (d, w, watch.x, watch.y, watch.cw, watch.ch, looks[0]);
    if (colourDistance (looks[0], looks[1]) < 20.0)
    {
        fprintf (stderr, "the spot (%d, %d) does not come back when clicked again\n", rootX, rootY);
        return 1;
    }

    double times[MAX_CLICKS];
    int missed = 0, state = 0;
    srand ((unsigned) pid);
    for (int n = 0; n < clicks; ++n)
    {
        while (XPending (d) > 0)
        {
            XEvent e;
            XNextEvent (d, &e);
        }

        press (d);
        sleepSeconds (0.06);
        const double start = now();
        release (d);
        double t = waitForLook (&watch, looks[state], looks[1 - state], start, timeout);
        if (t < 0.0)
        {
            ++missed;
            t = timeout;
            /* Give it the rest of its chance, so that the next click starts
               from a known look. */
            waitForLook (&watch, looks[state], looks[1 - state], now(), 60.0);
        }
        state = 1 - state;
        times[n] = t;
        printf ("click %d %.4f at %.3f\n", n + 1, t, start * 1000.0);
        fflush (stdout);
        sleepSeconds (0.25 + 0.5 * (double) rand() / (double) RAND_MAX);
    }

    qsort (times, (size_t) clicks, sizeof (double), compareDoubles);
    const double median = clicks % 2 ? times[clicks / 2] : 0.5 * (times[clicks / 2 - 1] + times[clicks / 2]);
    printf ("clicks %d median %.4f worst %.4f size %dx%d missed %d\n", clicks, median, times[clicks - 1], ww, wh, missed);
    XCloseDisplay (d);
    return 0;
}
