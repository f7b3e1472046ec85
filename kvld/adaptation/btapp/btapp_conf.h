// Local Device ID records from the configuration file (btapp_conf.cc).
#pragma once

#include <string>

#define DID_CONF_PAIRS 10
#define DID_CONF_VALUE_MAX 96

struct tDID_CONF_PAIR {
  const char* name;
  char value[DID_CONF_VALUE_MAX];
};
// The [DID] marker and the nine keys, with the values of the last section read.
extern tDID_CONF_PAIR did_conf_pairs[DID_CONF_PAIRS];

std::string btapp_conf_did_path();
// Reads [DID] section k (1 first) into did_conf_pairs; 1 found, 0 not.
int kvl_cfg_parse_conf_file(unsigned k);
// Sets up to three local Device ID records from the file.
void btapp_conf_set_local_did();
