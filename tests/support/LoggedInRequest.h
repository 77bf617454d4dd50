#pragma once
// A forked request process of the server data object: it logs in to the
// stand-in server "localhost", port 22, as vqadmin (as a server-login
// request, so it starts the connection pool), runs the test's scenario,
// logs out and reports what the scenario returned. The pool is registered
// for the suite's final check and must have ended when this returns.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "serverdata/VQServerData.h"
#include "tests/support/StandinServers.h"

namespace testsupport {

// What scenario returned, or null (after a test failure) when the login
// or the request failed. version sets the request's major server version
// when not empty.
nlohmann::json inLoggedInRequest(const TestTree& tree, const StandinServers& servers, const std::string& sessionId,
                                 const std::function<nlohmann::json(VQServerData&)>& scenario,
                                 const std::string& version = "");

}  // namespace testsupport
