// The server of the load check: the program's own HTTP engine, worker pool,
// router and file server, plus a route that sleeps, standing in for a
// handler blocked on the database.
#include <chrono>
#include <string>
#include <thread>

#include "internal/common/log.h"
#include "internal/http/router.h"
#include "internal/http/server.h"
#include "internal/http/static_files.h"

int main(int argc, char** argv) {
  if (argc != 2) common::Fatal("usage: bench_server PORT");
  http::Router router;
  router.HandlePrefix("/static/",
                      http::StripPrefix("/static/", http::FileServer("./static/")));
  router.Handle("/sleep", {"GET"}, [](http::Response& w, http::Request& r) {
    const std::string ms = r.QueryValue("ms");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms.empty() ? 1000 : std::stoi(ms)));
    w.Write("slept\n");
  });
  http::ServerOptions options;
  options.address = std::string("127.0.0.1:") + argv[1];
  options.read_timeout = std::chrono::seconds(30);
  options.write_timeout = std::chrono::seconds(30);
  options.idle_timeout = std::chrono::seconds(120);
  common::Fatal(
      http::ListenAndServe(options, [&router](http::Response& w, http::Request& r) {
        router.ServeHTTP(w, r);
      }).Message());
}
