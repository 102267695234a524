#pragma once
// One io_context run on a thread of its own: everything posted to its executor runs there, one
// task at a time, until the io_thread is stopped.
#include <thread>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace kelbo {

class IoThread {
  public:
    IoThread();
    ~IoThread();
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    boost::asio::any_io_executor executor() { return io_.get_executor(); }

    // Stops the io_context and waits for its thread; handlers not yet run are left unrun (the
    // io_context, which holds them, lives until the IoThread is destroyed). Once is enough.
    void stop();

  private:
    void run();
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::thread thread_;
};

} // namespace kelbo
