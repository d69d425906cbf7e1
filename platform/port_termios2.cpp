// Arbitrary line speeds. The kernel's termios2 cannot share a translation unit with the C
// library's termios, so it lives alone here.
#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace platform {

bool setCustomSpeed(int fd, long speed) {
  struct termios2 t;
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag &= ~CBAUD;
  t.c_cflag |= BOTHER;
  t.c_cflag &= ~(CBAUD << IBSHIFT);
  t.c_cflag |= BOTHER << IBSHIFT;
  t.c_ispeed = static_cast<unsigned>(speed);
  t.c_ospeed = static_cast<unsigned>(speed);
  return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace platform
