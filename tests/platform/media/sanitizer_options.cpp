// Under the address sanitizer: GLib allocates a table in its library constructor and keeps it for
// the life of the process. Only a full stack shows that the allocation came from there, so the
// leak check unwinds slowly in this program.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
