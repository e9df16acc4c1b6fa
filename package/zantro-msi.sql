-- What the package needs beyond the rows that WiX writes, one query a line.
-- SARVEDB=PATH alone sets the machine's policy (or an earlier install's note of it, which an
-- upgrade keeps): without it, the package writes none, and a policy that Group Policy set stays
-- as it is.
UPDATE `Component` SET `Condition` = 'SARVEDB_VALUE' WHERE `Component` = 'Policy'
-- The earlier release's folder is recorded only after an earlier release.
UPDATE `Component` SET `Condition` = 'INSTALLFOLDER_KEPT' WHERE `Component` = 'EarlierRecord'
-- The sign-in entry goes whole with the package (the helper's keys by hosts.sql).
INSERT INTO `Registry` (`Registry`, `Root`, `Key`, `Name`, `Component_`) VALUES ('SignInKey', 2, 'Software\Microsoft\Active Setup\Installed Components\{C3B7E0A2-6D0F-4C1E-9E3A-2A7F5D8B9C10}', '*', 'SignIn')
-- An upgrade removes the earlier release first, within the install's own transaction (a failure
-- puts it back): removed after the new one is registered, it takes the upgrade code's record
-- with it on some installers, and the next package then finds nothing to refuse a downgrade by.
UPDATE `InstallExecuteSequence` SET `Sequence` = 1501 WHERE `Action` = 'RemoveExistingProducts'
-- What a managed install passes from its command line to the install's own service: SARVEDB
-- (wixl drops the Secure attribute, and keeps only its own upgrade properties here).
UPDATE `Property` SET `Value` = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;SARVEDB;SARVEDB_VALUE;INSTALLFOLDER;INSTALLFOLDER_KEPT' WHERE `Property` = 'SecureCustomProperties'
-- The policy and the folder kept from an earlier release are set right after the search reads
-- its record, before the folder is resolved (wixl puts an action "After" another at the end).
UPDATE `InstallExecuteSequence` SET `Sequence` = 51 WHERE `Action` = 'KeepPolicy'
UPDATE `InstallExecuteSequence` SET `Sequence` = 52 WHERE `Action` = 'KeepFolder'
UPDATE `InstallUISequence` SET `Sequence` = 51 WHERE `Action` = 'KeepPolicy'
UPDATE `InstallUISequence` SET `Sequence` = 52 WHERE `Action` = 'KeepFolder'
