/* Counts what a program draws on screen: finds the top-level windows of a
   process (_NET_WM_PID) on $DISPLAY, watches them with the X Damage extension
   for a number of seconds and prints
       frames <damage notifications> pixels <damaged pixels> size <w>x<h>
   where pixels sums the area of every damaged region, i.e. the drawn
   pixel-frames, and size is the largest window found.

   With a third argument (WxH, or Nx for N times the present size) the
   largest window is first resized to that size.

   Usage: damage_count <pid> <seconds> [size]
   Build: cc -O2 -o damage_count damage_count.c -lX11 -lXdamage -lXfixes */

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>

#define MAX_WINDOWS 64

static Window found[MAX_WINDOWS];
static int numFound = 0;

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

static double now (void)
{
    struct timeval tv;
    gettimeofday (&tv, NULL);
    return (double) tv.tv_sec + (double) tv.tv_usec * 1.0e-6;
}

int main (int argc, char** argv)
{
    if (argc != 3 && argc != 4)
    {
        fprintf (stderr, "usage: %s <pid> <seconds> [WxH | Nx]\n", argv[0]);
        return 2;
    }

    const long pid = atol (argv[1]);
    const double seconds = atof (argv[2]);
    Display* d = XOpenDisplay (NULL);

    if (d == NULL)
    {
        fprintf (stderr, "no display\n");
        return 1;
    }

    int damageEvent, damageError;
    if (! XDamageQueryExtension (d, &damageEvent, &damageError))
    {
        fprintf (stderr, "no damage extension\n");
        return 1;
    }

    findWindows (d, DefaultRootWindow (d), XInternAtom (d, "_NET_WM_PID", False), pid);

    if (numFound == 0)
    {
        fprintf (stderr, "no window of process %ld\n", pid);
        return 1;
    }

    int maxW = 0, maxH = 0;
    Window largest = found[0];
    for (int i = 0; i < numFound; ++i)
    {
        XWindowAttributes a;
        XGetWindowAttributes (d, found[i], &a);
        if (a.width * a.height > maxW * maxH)
            maxW = a.width, maxH = a.height, largest = found[i];
        XDamageCreate (d, found[i], XDamageReportRawRectangles);
    }

    if (argc == 4)
    {
        int w = 0, h = 0;
        double factor = 0.0;
        char x = 0;

        if (sscanf (argv[3], "%dx%d", &w, &h) == 2 && w > 0 && h > 0)
            ;
        else if (sscanf (argv[3], "%lf%c", &factor, &x) == 2 && x == 'x' && factor > 0.0)
            w = (int) (maxW * factor), h = (int) (maxH * factor);
        else
        {
            fprintf (stderr, "bad size: %s\n", argv[3]);
            return 2;
        }

        XResizeWindow (d, largest, (unsigned) w, (unsigned) h);
        XSync (d, False);
        maxW = w, maxH = h;
    }

    XSync (d, False);

    long long frames = 0, pixels = 0;
    const double end = now() + seconds;

    while (now() < end)
    {
        while (XPending (d) > 0)
        {
            XEvent e;
            XNextEvent (d, &e);

            if (e.type == damageEvent + XDamageNotify)
            {
                const XDamageNotifyEvent* n = (const XDamageNotifyEvent*) &e;
                pixels += (long long) n->area.width * (long long) n->area.height;
                /* Raw reports come one per rectangle; "more" marks the
                   rectangles of one drawing that are still to come. */
                if (! n->more)
                    ++frames;
            }
        }

        struct timeval tv = { 0, 5000 };
        select (0, NULL, NULL, NULL, &tv);
    }

    {
        XWindowAttributes a;
        if (XGetWindowAttributes (d, largest, &a))
            maxW = a.width, maxH = a.height;
    }

    printf ("frames %lld pixels %lld size %dx%d\n", frames, pixels, maxW, maxH);
    XCloseDisplay (d);
    return 0;
}
