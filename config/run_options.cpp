/*
 * Keeps the run's command-line options and, for each cfg field they override, both the value the
 * file held and the value the run put there. applyRunOptions writes the run's values into cfg
 * after the load. withoutRunOptions restores the file's values on a copy, but only in fields that
 * still hold the run's value, so a change made in the menus is saved as made. clearRunOptions
 * forgets all of it.
 */
#include "config/run_options.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "config/config.h"

namespace config {

namespace {

RunOptions gOptions;

// One field the run changed: what the file held and what the run put there.
template <typename T>
struct Replaced {
  std::optional<T> file;
  T run{};
};

Replaced<std::int16_t> portField;
Replaced<std::int32_t> speedField;
Replaced<std::int16_t> emulationField;
Replaced<std::string> pipeField;

template <typename T, typename F>
void replace(Replaced<T>& r, F& field, T value) {
  // Only the first replacement records the file's value; a second call keeps the value recorded
  // first.
  if (!r.file) r.file = static_cast<T>(field);
  r.run = value;
  field = value;
}

template <typename T, typename F>
void putBack(const Replaced<T>& r, F& field) {
  // Example: the file holds 2400 and the run sets 19200. The field is saved as 2400, unless the
  // user has since picked another speed, which is then saved as picked.
  if (r.file && static_cast<T>(field) == r.run) field = *r.file;
}

}  // namespace

RunOptions& runOptions() {
  return gOptions;
}

void applyRunOptions() {
  const RunOptions& o = gOptions;
  auto& port = cfg.port;
  // --connect wins over --device: it selects port 9 and stores the address in pipeName,
  // remembering the old text the same way.
  if (!o.connect.empty()) {
    replace<std::int16_t>(portField, port.port, 9);
    if (!pipeField.file) pipeField.file = std::string(fieldText(port.pipeName));
    setFieldText(port.pipeName, o.connect);
    pipeField.run = std::string(fieldText(port.pipeName));
  } else if (!o.device.empty()) {
    // Keeps the serial port in use, or falls back to 1. For example, port 9 becomes 1, and QX_COM1
    // then names the device.
    int n = port.port >= 1 && port.port <= 8 ? static_cast<int>(port.port) : 1;
    replace<std::int16_t>(portField, port.port, static_cast<std::int16_t>(n));
    ::setenv(("QX_COM" + std::to_string(n)).c_str(), o.device.c_str(), 1);
  }
  if (o.speed > 0)
    replace<std::int32_t>(speedField, port.speed, static_cast<std::int32_t>(o.speed));
  if (o.emulation >= 0)
    replace<std::int16_t>(emulationField, cfg.files.emulation,
                          static_cast<std::int16_t>(o.emulation));
}

void withoutRunOptions(ConfigRecord& r) {
  putBack(portField, r.port.port);
  putBack(speedField, r.port.speed);
  putBack(emulationField, r.files.emulation);
  if (pipeField.file && std::string(fieldText(r.port.pipeName)) == pipeField.run)
    setFieldText(r.port.pipeName, *pipeField.file);
}

void clearRunOptions() {
  gOptions = RunOptions{};
  portField = {};
  speedField = {};
  emulationField = {};
  pipeField = {};
}

}  // namespace config
