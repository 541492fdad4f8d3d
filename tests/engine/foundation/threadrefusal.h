#pragma once
// Makes the system refuse new threads for one scope: the process-wide default
// stack size is raised beyond the address space, so pthread_create fails with
// EAGAIN for every thread created without its own attributes (std::thread).

#include <pthread.h>

#include <cstddef>

namespace CV50 {

class TThreadCreationRefused {
public:
    TThreadCreationRefused() {
        saved_ = pthread_getattr_default_np(&previous_) == 0;
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::size_t{1} << 50);
        active_ = saved_ && pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~TThreadCreationRefused() {
        if (active_) pthread_setattr_default_np(&previous_);
        if (saved_) pthread_attr_destroy(&previous_);
    }
    TThreadCreationRefused(const TThreadCreationRefused&) = delete;
    TThreadCreationRefused& operator=(const TThreadCreationRefused&) = delete;

    // False when the default could not be changed (the test cannot run).
    bool IsActive() const { return active_; }

private:
    pthread_attr_t previous_;
    bool saved_ = false;
    bool active_ = false;
};

}  // namespace CV50
