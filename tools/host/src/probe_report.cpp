/*
 * Reads an isolation probe report from JSON, all or nothing: the schema must match and each
 * expected member must be readable, or the result is empty.
 */
#include "host/probe_report.h"

#include <optional>

#include "kobal/identifiers.h"
#include "platform/json_reader.h"
#include "receiver/json_member.h"

namespace host {

using platform::json::Value;
using receiver::readMember;

std::optional<ProbeReport> parseProbeReport(std::string_view text) {
  const platform::json::Document document(text);
  const Value root = document.root();
  if (!root.find("schema").equals(kobal::kProbeReportSchema)) return std::nullopt;
  ProbeReport r;
  // The chain stops at the first member that fails, and the partly filled report is then dropped.
  // The two paths must be strings, but their text is not kept in the result.
  const bool complete = readMember(root, "pid", r.pid) &&
                        readMember(root, "allowedRead", r.allowedRead) &&
                        readMember(root, "deniedRead", r.deniedRead) &&
                        readMember(root, "deniedErrno", r.deniedErrno) &&
                        readMember(root, "networkDenied", r.networkDenied) &&
                        readMember(root, "networkErrno", r.networkErrno) &&
                        readMember(root, "cacheMetadataAllowed", r.cacheMetadataAllowed) &&
                        readMember(root, "foreignCacheWriteDenied", r.foreignCacheWriteDenied) &&
                        root.find("allowedPath").isString() && root.find("deniedPath").isString();
  if (!complete) return std::nullopt;
  return r;
}

}  // namespace host
