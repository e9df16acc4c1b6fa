// The package manager's manifests of the build (build/winget/Pelorin.zantro/VERSION/) against
// the rules of the manifest schema 1.10.0 that they name (each manifest's required fields, the
// values and patterns of the fields they use, and no field that the schema lacks), and against
// the files built: each installer's SHA-256, its address, the package's ProductCode.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {createRequire} from 'node:module';

const yaml = createRequire(import.meta.url)('./browser/node_modules/js-yaml');
const build = process.env.ZANTRO_BUILD;
const version = process.env.ZANTRO_VERSION;
const id = 'Pelorin.zantro';
const folder = path.join(build, 'winget', id, version);

// The schema's patterns and values, for the fields that zantro's manifests use.
const ID = /^[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}$/;
const VERSION = /^[^\\/:*?"<>|\x01-\x1f]+$/;
const LOCALE = /^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$/;
const URL = /^([Hh][Tt][Tt][Pp][Ss]?):\/\/.+$/;
const SHA256 = /^[A-Fa-f0-9]{64}$/;
const text = (min, max, pattern) => (v) => typeof v === 'string' && v.length >= min &&
    v.length <= max && (!pattern || pattern.test(v));
const oneOf = (...values) => (v) => values.includes(v);
const listOf = (item, max) => (v) => Array.isArray(v) && v.length <= max && v.every(item) &&
    new Set(v.map((x) => JSON.stringify(x))).size === v.length;
const object = (fields, required = []) => (v) => v !== null && typeof v === 'object' &&
    !Array.isArray(v) && required.every((name) => name in v) &&
    Object.entries(v).every(([name, value]) => fields[name]?.(value));
const common = {
  PackageIdentifier: text(1, 128, ID),
  PackageVersion: text(1, 128, VERSION),
  ManifestVersion: oneOf('1.10.0'),
};
const returnCode = (v) => Number.isInteger(v) && v !== 0 && v >= -2147483648 && v <= 4294967295;
const installerFields = {
  InstallerLocale: text(1, 20, LOCALE),
  Architecture: oneOf('x86', 'x64', 'arm', 'arm64', 'neutral'),
  InstallerType: oneOf('msix', 'msi', 'appx', 'exe', 'zip', 'inno', 'nullsoft', 'wix', 'burn',
                       'pwa', 'portable', 'advancedInstaller'),
  Scope: oneOf('user', 'machine'),
  InstallerUrl: text(1, 2048, URL),
  InstallerSha256: text(64, 64, SHA256),
  InstallModes: listOf(oneOf('interactive', 'silent', 'silentWithProgress'), 3),
  ExpectedReturnCodes: listOf(object({
    InstallerReturnCode: returnCode,
    ReturnResponse: oneOf('packageInUse', 'packageInUseByApplication', 'installInProgress',
                          'fileInUse', 'missingDependency', 'diskFull', 'insufficientMemory',
                          'invalidParameter', 'noNetwork', 'contactSupport',
                          'rebootRequiredToFinish', 'rebootRequiredForInstall', 'rebootInitiated',
                          'cancelledByUser', 'alreadyInstalled', 'downgrade', 'blockedByPolicy',
                          'systemNotSupported', 'custom'),
  }, ['InstallerReturnCode', 'ReturnResponse']), 128),
  UpgradeBehavior: oneOf('install', 'uninstallPrevious', 'deny'),
  ProductCode: text(1, 255),
  ElevationRequirement: oneOf('elevationRequired', 'elevationProhibited', 'elevatesSelf'),
  AppsAndFeaturesEntries: listOf(object({
    DisplayName: text(1, 256), Publisher: text(1, 256), DisplayVersion: text(1, 128),
    ProductCode: text(1, 255), UpgradeCode: text(1, 255),
  }), 128),
};
const localeFields = {
  ...common,
  PackageLocale: text(1, 20, LOCALE),
  Publisher: text(2, 256),
  PackageName: text(2, 256),
  License: text(3, 512),
  ShortDescription: text(3, 256),
  Moniker: text(1, 40),
};
const RULES = {
  version: object({...common, DefaultLocale: text(1, 20, LOCALE), ManifestType: oneOf('version')},
                  ['PackageIdentifier', 'PackageVersion', 'DefaultLocale', 'ManifestType',
                   'ManifestVersion']),
  installer: object({
    ...common, ...installerFields, ManifestType: oneOf('installer'),
    Installers: (v) => Array.isArray(v) && v.length >= 1 && v.length <= 1024 &&
        v.every(object(installerFields, ['Architecture', 'InstallerUrl', 'InstallerSha256'])),
  }, ['PackageIdentifier', 'PackageVersion', 'Installers', 'ManifestType', 'ManifestVersion']),
  defaultLocale: object({...localeFields, ManifestType: oneOf('defaultLocale')},
                        ['PackageIdentifier', 'PackageVersion', 'PackageLocale', 'Publisher',
                         'PackageName', 'License', 'ShortDescription', 'ManifestType',
                         'ManifestVersion']),
  locale: object({...localeFields, ManifestType: oneOf('locale')},
                 ['PackageIdentifier', 'PackageVersion', 'PackageLocale', 'ManifestType',
                  'ManifestVersion']),
};

// Whether a manifest keeps the rules of the type that it says it is, and names that type's
// schema.
function valid(manifest, source) {
  const rule = RULES[manifest?.ManifestType];
  const schema = `https://aka.ms/winget-manifest.${manifest?.ManifestType}.1.10.0.schema.json`;
  return !!rule && rule(manifest) && source.startsWith(`# yaml-language-server: $schema=${schema}\n`);
}

const files = {
  version: `${id}.yaml`,
  installer: `${id}.installer.yaml`,
  defaultLocale: `${id}.locale.en-US.yaml`,
  locale: `${id}.locale.ja-JP.yaml`,
};
const read = (name) => fs.readFileSync(path.join(folder, name), 'utf8');
const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex')
    .toUpperCase();

test('each manifest keeps the rules of schema 1.10.0, and a manifest that breaks one does not',
     () => {
  assert.deepEqual(fs.readdirSync(folder).sort(), Object.values(files).sort());
  for (const [type, name] of Object.entries(files)) {
    const source = read(name);
    const manifest = yaml.load(source);
    assert.equal(manifest.ManifestType, type, name);
    assert.ok(valid(manifest, source), `${name} breaks a rule of the schema`);
    assert.equal(manifest.PackageIdentifier, id, name);
    assert.equal(manifest.PackageVersion, version, `${name}: the version as a string`);
  }
  // The rules catch what a manifest may get wrong.
  const installer = yaml.load(read(files.installer));
  const source = read(files.installer);
  const broken = [
    ['no address', (m) => delete m.Installers[0].InstallerUrl],
    ['a type in other case', (m) => (m.Installers[0].InstallerType = 'Nullsoft')],
    ['a short hash', (m) => (m.Installers[1].InstallerSha256 = 'ABC')],
    ['a version as a number', (m) => (m.PackageVersion = 0.3)],
    ['a field the schema lacks', (m) => (m.Installers[1].Elevation = 'required')],
    ['a status of 0', (m) => (m.Installers[0].ExpectedReturnCodes[0].InstallerReturnCode = 0)],
    ['another schema', (m) => (m.ManifestVersion = '1.9.0')],
  ];
  for (const [what, breakIt] of broken) {
    const copy = structuredClone(installer);
    breakIt(copy);
    assert.equal(valid(copy, source), false, what);
  }
  const locale = yaml.load(read(files.defaultLocale));
  delete locale.License;
  assert.equal(valid(locale, read(files.defaultLocale)), false, 'a default locale without License');
});

test('the installers are the files built: their hashes, their addresses, the ProductCode', () => {
  const {Installers: installers} = yaml.load(read(files.installer));
  const built = {
    user: {file: path.join(build, `zantro-${version}-setup.exe`), type: 'nullsoft',
           architecture: 'x86', elevation: 'elevationProhibited'},
    machine: {file: path.join(build, `zantro-${version}-x64.msi`), type: 'wix',
              architecture: 'x64', elevation: 'elevationRequired'},
  };
  assert.deepEqual(installers.map((i) => i.Scope), ['user', 'machine']);
  for (const installer of installers) {
    const expected = built[installer.Scope];
    assert.equal(installer.InstallerType, expected.type, installer.Scope);
    assert.equal(installer.Architecture, expected.architecture, installer.Scope);
    assert.equal(installer.ElevationRequirement, expected.elevation, installer.Scope);
    assert.equal(installer.InstallerSha256, sha256(expected.file), installer.Scope);
    assert.ok(installer.InstallerUrl.endsWith(`/${path.basename(expected.file)}`),
              installer.InstallerUrl);
  }
  const properties = execFileSync('msiinfo', ['export', built.machine.file, 'Property'],
                                  {encoding: 'utf8'});
  const code = (name) => properties.match(new RegExp(`\n${name}\t([^\r\n]+)`))[1];
  assert.equal(installers[1].ProductCode, code('ProductCode'));
  assert.deepEqual(installers[1].AppsAndFeaturesEntries,
                   [{DisplayName: 'zantro', Publisher: 'Pelorin', ProductCode: code('ProductCode'),
                     UpgradeCode: code('UpgradeCode')}]);
});

test('the Japanese manifest speaks Japanese', () => {
  const ja = yaml.load(read(files.locale)), en = yaml.load(read(files.defaultLocale));
  assert.equal(ja.PackageLocale, 'ja-JP');
  assert.match(ja.ShortDescription, /巡回リスト/);
  assert.notEqual(ja.ShortDescription, en.ShortDescription);
});
