#include "common/io_thread.h"

namespace kelbo {

IoThread::IoThread() : work_(boost::asio::make_work_guard(io_)), thread_([this] { run(); }) {}

IoThread::~IoThread() { stop(); }

void IoThread::stop() {
    io_.stop();
    if (thread_.joinable())
        thread_.join();
}

void IoThread::run() {
    for (;;) {
        try {
            io_.run();
            return;
        } catch (...) {
            // A task's escaping exception must not take the other tasks down.
        }
    }
}

} // namespace kelbo
