/*
 * Reading of one engine parameter setting from a JSON object, shared by the
 * configuration parser and the parameter request of the JSON commands.
 */
#ifndef RECOGNITION_VCH_VCH_JSON_CONFIG_H
#define RECOGNITION_VCH_VCH_JSON_CONFIG_H

#include <rapidjson/document.h>

#include "recognition/vch/vch.h"

/* True when the value is an object with a known "name", a "value" that is
 * an integer or a known value name, and, for gate recogniser and context
 * parameters, an integer "contextId"; fills out then. */
bool vch_ParseParameter(const rapidjson::Value &object, vch_Parameter *out);

#endif /* RECOGNITION_VCH_VCH_JSON_CONFIG_H */
