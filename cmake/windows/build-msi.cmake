# Builds the Windows installer from a folder that cmake --install filled:
#   cmake -DWIXL=... -DWIXL_HEAT=... -DMSIBUILD=... -DSTAGE=DIR -DVERSION=X.Y.Z -DOUTPUT=FILE.msi -P build-msi.cmake
# wixl writes what riravuvavu.wxs holds; msibuild then adds what wixl cannot
# write: the components' conditions (the service only with a FOLDER), the
# properties passed from msiexec's command line to the installation that the
# system runs, and bin on the system's PATH (the Environment table).
set(wxs ${CMAKE_CURRENT_LIST_DIR}/riravuvavu.wxs)
# prometheus\ as it was installed, whatever files it holds.
file(GLOB_RECURSE prometheus_files RELATIVE ${STAGE} ${STAGE}/prometheus/*)
list(SORT prometheus_files)
list(JOIN prometheus_files "\n" prometheus_list)
file(WRITE ${OUTPUT}.prometheus.txt "${prometheus_list}\n")
execute_process(COMMAND ${WIXL_HEAT} --prefix prometheus/ --directory-ref PrometheusDir
                        --component-group Prometheus --var var.PrometheusSource --win64
                INPUT_FILE ${OUTPUT}.prometheus.txt OUTPUT_FILE ${OUTPUT}.prometheus.wxs
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "wixl-heat failed on ${STAGE}/prometheus")
endif()
execute_process(COMMAND ${WIXL} -a x64 -D Version=${VERSION} -D PrometheusSource=prometheus
                        -D Win64=yes -o ${OUTPUT} ${wxs} ${OUTPUT}.prometheus.wxs
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE failed)
file(REMOVE ${OUTPUT}.prometheus.txt ${OUTPUT}.prometheus.wxs)
if(failed)
  message(FATAL_ERROR "wixl failed on ${wxs}")
endif()

# One call each: the queries hold semicolons, which a CMake list would cut.
function(msi_query query)
  execute_process(COMMAND ${MSIBUILD} ${OUTPUT} -q "${query}" RESULT_VARIABLE failed)
  if(failed)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "msibuild failed on ${OUTPUT}: ${query}")
  endif()
endfunction()

msi_query("UPDATE `Component` SET `Condition` = 'NOT FOLDER' WHERE `Component` = 'Monitor'")
msi_query("UPDATE `Component` SET `Condition` = 'FOLDER' WHERE `Component` = 'MonitorService'")
msi_query("UPDATE `Component` SET `Condition` = 'FOLDER AND METRICS_FILE' WHERE `Component` = 'MetricsFile'")
msi_query("UPDATE `Property` SET `Value` = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;FOLDER;INTERVAL;METRICS_FILE' WHERE `Property` = 'SecureCustomProperties'")
msi_query("CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)")
# = set at install, - removed at uninstall, * the system's; [~]; appends.
msi_query("INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('PathBin', '=-*PATH', '[~];[BinDir]', 'Tools')")
msi_query("INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)")
msi_query("INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)")
