// The server of the load check: the program's own HTTP engine, worker pool,
// router and file server, plus a route that sleeps, standing in for a
// handler blocked on the database.
#include <chrono>
#include <string>
#include <thread>

#include "internal/common/log.h"
#include "internal/handlers/router.h"
#include "internal/handlers/server.h"
#include "internal/handlers/static_files.h"

int main(int argc, char** argv) {
  if (argc != 2) common::Fatal("usage: bench_server PORT");
  handlers::Router router;
  router.HandlePrefix("/static/",
                      handlers::StripPrefix("/static/", handlers::FileServer("./static/")));
  router.Handle("/sleep", {"GET"}, [](handlers::Response& w, handlers::Request& r) {
    const std::string ms = r.QueryValue("ms");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms.empty() ? 1000 : std::stoi(ms)));
    w.Write("slept\n");
  });
  handlers::ServerOptions options;
  options.address = std::string("127.0.0.1:") + argv[1];
  options.read_timeout = std::chrono::seconds(30);
  options.write_timeout = std::chrono::seconds(30);
  options.idle_timeout = std::chrono::seconds(120);
  common::Fatal(
      handlers::ListenAndServe(options, [&router](handlers::Response& w, handlers::Request& r) {
        router.ServeHTTP(w, r);
      }).Message());
}
