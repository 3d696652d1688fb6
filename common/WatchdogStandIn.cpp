// Serving the clock chip's watchdog belongs to the board drivers (Rtc.h).
// Until they are part of this tree, serving it does nothing here; with Rtc.h
// present this file compiles to nothing and is to be deleted.
#if !__has_include("Rtc.h")
int ResetWatchdog() { return 0; }
#endif
