# cmake -DVERSION=V -DSETUP=EXE -DMSI=MSI -DURL=BASE -DLICENSE=TEXT -DSTORE=DIR -DOUT=DIR
# -P winget.cmake: the manifests that Windows' package manager takes for this release, in the
# layout of its community repository (OUT/Pelorin.zantro/V/): the version manifest, the
# installer manifest with both installers (the one for one user, and the package for every
# user of a machine, its ProductCode read from the package), each with its file's SHA-256 and
# its address under BASE, and the package's texts in English (the default) and Japanese, from
# the stores' listings. Schema 1.10.0.
set(id Pelorin.zantro)
set(dir "${OUT}/${id}/${VERSION}")
file(REMOVE_RECURSE "${OUT}/${id}")
file(MAKE_DIRECTORY "${dir}")

# A YAML scalar in single quotes, in which a quote is doubled: whatever the text holds, it stays
# a string (a version such as 0.3 would otherwise be a number).
function(quoted out text)
    string(REPLACE "'" "''" text "${text}")
    set(${out} "'${text}'" PARENT_SCOPE)
endfunction()

# The short description of a store's listing: the line after its heading.
function(short_description out listing)
    file(READ "${listing}" text)
    if(NOT text MATCHES "\\(132[^\n]*\n([^\n]+)")
        message(FATAL_ERROR "winget.cmake: no short description in ${listing}")
    endif()
    string(STRIP "${CMAKE_MATCH_1}" text)
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND msiinfo export "${MSI}" Property OUTPUT_VARIABLE properties
                RESULT_VARIABLE status)
if(status OR NOT properties MATCHES "\nProductCode\t([^\r\n]+)")
    message(FATAL_ERROR "winget.cmake: no ProductCode in ${MSI}")
endif()
set(product_code "${CMAKE_MATCH_1}")
if(NOT properties MATCHES "\nUpgradeCode\t([^\r\n]+)")
    message(FATAL_ERROR "winget.cmake: no UpgradeCode in ${MSI}")
endif()
set(upgrade_code "${CMAKE_MATCH_1}")
file(SHA256 "${SETUP}" setup_sha)
file(SHA256 "${MSI}" msi_sha)
string(TOUPPER "${setup_sha}" setup_sha)
string(TOUPPER "${msi_sha}" msi_sha)
get_filename_component(setup_name "${SETUP}" NAME)
get_filename_component(msi_name "${MSI}" NAME)
quoted(q_version "${VERSION}")
quoted(q_id "${id}")
quoted(q_product_code "${product_code}")
quoted(q_upgrade_code "${upgrade_code}")
quoted(q_license "${LICENSE}")
quoted(q_setup_url "${URL}${setup_name}")
quoted(q_msi_url "${URL}${msi_name}")
set(head "PackageIdentifier: ${q_id}\nPackageVersion: ${q_version}\n")
set(tail "ManifestVersion: 1.10.0\n")

file(WRITE "${dir}/${id}.yaml"
     "# yaml-language-server: $schema=https://aka.ms/winget-manifest.version.1.10.0.schema.json\n"
     "${head}DefaultLocale: en-US\nManifestType: version\n${tail}")

# The installer for one user needs no administrator and is the nullsoft kind (/S silent), its
# statuses as the installer's reference gives them (2: no patrol list file found, 3: a
# registration failed, 4: a file in use, 5: the folder, 6: the command line); the package is
# Windows Installer's (msiexec's own switches and statuses), for the machine, and needs one.
file(WRITE "${dir}/${id}.installer.yaml"
     "# yaml-language-server: $schema=https://aka.ms/winget-manifest.installer.1.10.0.schema.json\n"
     "${head}"
     "UpgradeBehavior: install\n"
     "Installers:\n"
     "- Architecture: x86\n"
     "  InstallerType: nullsoft\n"
     "  Scope: user\n"
     "  InstallerUrl: ${q_setup_url}\n"
     "  InstallerSha256: ${setup_sha}\n"
     "  ElevationRequirement: elevationProhibited\n"
     "  InstallModes:\n"
     "  - interactive\n"
     "  - silent\n"
     "  ExpectedReturnCodes:\n"
     "  - InstallerReturnCode: 2\n"
     "    ReturnResponse: custom\n"
     "  - InstallerReturnCode: 3\n"
     "    ReturnResponse: contactSupport\n"
     "  - InstallerReturnCode: 4\n"
     "    ReturnResponse: fileInUse\n"
     "  - InstallerReturnCode: 5\n"
     "    ReturnResponse: invalidParameter\n"
     "  - InstallerReturnCode: 6\n"
     "    ReturnResponse: invalidParameter\n"
     "- Architecture: x64\n"
     "  InstallerType: wix\n"
     "  Scope: machine\n"
     "  InstallerUrl: ${q_msi_url}\n"
     "  InstallerSha256: ${msi_sha}\n"
     "  ProductCode: ${q_product_code}\n"
     "  ElevationRequirement: elevationRequired\n"
     "  AppsAndFeaturesEntries:\n"
     "  - DisplayName: zantro\n"
     "    Publisher: Pelorin\n"
     "    ProductCode: ${q_product_code}\n"
     "    UpgradeCode: ${q_upgrade_code}\n"
     "ManifestType: installer\n${tail}")

foreach(locale en-US ja-JP)
    string(SUBSTRING "${locale}" 0 2 language)
    short_description(short "${STORE}/listing-${language}.txt")
    quoted(q_short "${short}")
    if(locale STREQUAL "en-US")
        set(type defaultLocale)
    else()
        set(type locale)
    endif()
    file(WRITE "${dir}/${id}.locale.${locale}.yaml"
         "# yaml-language-server: $schema=https://aka.ms/winget-manifest.${type}.1.10.0.schema.json\n"
         "${head}PackageLocale: ${locale}\n"
         "Publisher: Pelorin\n"
         "PackageName: zantro\n"
         "License: ${q_license}\n"
         "ShortDescription: ${q_short}\n"
         "Moniker: zantro\n"
         "ManifestType: ${type}\n${tail}")
endforeach()
