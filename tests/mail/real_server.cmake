# Tests against a real mail server: a private Postfix instance that
# scripts/mail-server starts on 127.0.0.1 for the duration of the test run.
#
# Fixture "mail_server": mail_server_start sets it up, mail_server_stop tears it
# down after the last test that requires it. Other test folders use it with
#   FIXTURES_REQUIRED mail_server  RESOURCE_LOCK mail_server
#   ENVIRONMENT "PLENWICK_MAIL_DIR=${PLENWICK_MAIL_SERVER_DIR}"
#   ENVIRONMENT_MODIFICATION "SSL_CERT_FILE=set:${PLENWICK_MAIL_SERVER_CA_FILE}"
# (plenwick_add_test_program() takes them as they are) and read the server's
# settings from $PLENWICK_MAIL_DIR/env (see the comment at the top of
# scripts/mail-server for its variables).

# One server folder per build folder, under /tmp: Postfix's unprivileged
# processes must be able to reach it whatever the build folder's parents allow.
string(MD5 _mail_server_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_mail_server_hash}" 0 12 _mail_server_hash)
set(PLENWICK_MAIL_SERVER_DIR "/tmp/plenwick-mail-${_mail_server_hash}"
    CACHE INTERNAL "Folder of the test mail server of this build")
set(PLENWICK_MAIL_SERVER_CA_FILE "${PLENWICK_MAIL_SERVER_DIR}/tls/ca.pem"
    CACHE INTERNAL "Test authority of the test mail server of this build")
set(_mail_server_script ${PROJECT_SOURCE_DIR}/scripts/mail-server)

add_test(NAME mail_server_start COMMAND ${_mail_server_script} start ${PLENWICK_MAIL_SERVER_DIR})
set_tests_properties(mail_server_start PROPERTIES
  FIXTURES_SETUP mail_server
  RESOURCE_LOCK mail_server
  LABELS mail
  TIMEOUT 120)

add_test(NAME mail_server_stop COMMAND ${_mail_server_script} stop ${PLENWICK_MAIL_SERVER_DIR})
set_tests_properties(mail_server_stop PROPERTIES
  FIXTURES_CLEANUP mail_server
  RESOURCE_LOCK mail_server
  LABELS mail
  TIMEOUT 60)

# The server itself, checked with openssl s_client alone (no client code).
add_test(NAME mail_server_check
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/real_server_check.sh ${PLENWICK_MAIL_SERVER_DIR})
set_tests_properties(mail_server_check PROPERTIES
  FIXTURES_REQUIRED mail_server
  RESOURCE_LOCK mail_server
  LABELS mail
  TIMEOUT 120)

# CSmtp against the server.
plenwick_add_test_program(mail_real_server_tests
  SOURCES real_server_env.cpp real_server_test.cpp
  LIBRARIES plenwick_mail plenwick_smtp_peers_testing
  LABELS mail
  TEST_PREFIX "real_server."
  NO_PRETTY_VALUES
  FIXTURES_REQUIRED mail_server
  RESOURCE_LOCK mail_server
  ENVIRONMENT "PLENWICK_MAIL_DIR=${PLENWICK_MAIL_SERVER_DIR}"
  ENVIRONMENT_MODIFICATION "SSL_CERT_FILE=set:${PLENWICK_MAIL_SERVER_CA_FILE}")
