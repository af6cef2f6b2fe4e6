// Linked into the Qt test programs of a ThreadSanitizer build. Qt's libraries are not
// instrumented and order their threads with futexes the sanitizer cannot see, so what their
// calls into the runtime touch is left out; their pthread calls still order ours.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
