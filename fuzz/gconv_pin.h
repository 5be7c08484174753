// glibc loads a converter module on iconv_open and unloads it soon after the last iconv_close,
// so code that opens a converter per call maps and unmaps the module again and again. Keeping
// one descriptor of each kind open for the whole run keeps the modules loaded; the targets then
// spend their time on the code under test. Production behaviour is unchanged by this.
#pragma once

#include <iconv.h>

inline void PinConverterModules() {
  static const iconv_t pinned[] = {
      iconv_open("UTF-16LE", "CP932"), iconv_open("CP932", "UTF-16LE"),
      iconv_open("UTF-16LE", "UTF-8"), iconv_open("UTF-8", "UTF-16LE"),
      iconv_open("CP932", "UTF-8"),    iconv_open("UTF-8", "CP932"),
  };
  (void)pinned;
}
