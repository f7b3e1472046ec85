#include "driver/wordpath.h"

int ARPOST_BaseLinePostProcess(RCMODE *mode, PATHCAND *path, CFORM *form) {
  (void)mode;
  (void)path;
  (void)form;
  return 1;
}
