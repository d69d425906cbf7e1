/*
 * Copies the port speed and file-transfer settings from the global configuration record into a
 * ZmodemOptions value, turning nonzero flags into booleans.
 */
#include <cstring>

#include "config/config_record.h"
#include "xfer/zmodem.h"

namespace xfer {

ZmodemOptions zmodemOptionsFromConfig() {
  const auto& f = config::cfg.files;
  ZmodemOptions o;
  o.speed = config::cfg.port.speed;
  o.crc32 = f.zCrc32 != 0;
  o.renameFat = f.zRenameFat != 0;
  o.renameDup = f.zRenameDup != 0;
  // strnlen bounds the copy when the pattern fills its whole field with no terminating zero.
  o.renameFormat.assign(f.zRenameFormat, strnlen(f.zRenameFormat, sizeof f.zRenameFormat));
  o.resumeDownloads = f.zResumeDownloads;
  o.resumeUploads = f.zResumeUploads != 0;
  return o;
}

}  // namespace xfer
